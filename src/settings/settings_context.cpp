// Opening the settings, with a hive that keeps the run's writes in memory when the file
// cannot be opened, so that the program runs on its defaults rather than not at all.
#include "kestrane/settings/settings_context.h"

#include <cctype>
#include <map>
#include <mutex>

namespace kestrane::settings {

namespace {

// The hive of a file that cannot be opened: nothing is read from it and every write
// fails, as with a registry key that cannot be opened, but what the run writes reads
// back, so the program runs on its first-run values rather than on zeros.
class MemoryOnlyHive final : public platform::Hive {
public:
    bool CreateKey(std::string_view) override { return false; }
    bool KeyExists(std::string_view) override { return false; }
    std::optional<platform::HiveValue> QueryValue(std::string_view keyPath, std::string_view name) override {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(Slot(keyPath, name));
        return found != values_.end() ? std::optional(found->second) : std::nullopt;
    }
    bool SetValue(std::string_view keyPath, std::string_view name, const platform::HiveValue& value) override {
        std::lock_guard lock(mutex_);
        if (values_.size() < MaxValues) values_[Slot(keyPath, name)] = value;
        return false;
    }
    bool DeleteValue(std::string_view keyPath, std::string_view name) override {
        std::lock_guard lock(mutex_);
        values_.erase(Slot(keyPath, name));
        return false;
    }
    std::vector<std::string> ListKeys() override { return {}; }
    std::vector<platform::NamedValue> ListValues(std::string_view) override { return {}; }
    bool WritesKeptInMemory() const override { return true; }

private:
    static constexpr size_t MaxValues = 4096;

    static std::string Slot(std::string_view keyPath, std::string_view name) {
        std::string slot;
        for (char c : keyPath) slot += char(std::tolower(static_cast<unsigned char>(c)));
        slot += '\0';
        for (char c : name) slot += char(std::tolower(static_cast<unsigned char>(c)));
        return slot;
    }

    std::mutex mutex_;
    std::map<std::string, platform::HiveValue> values_;
};

SettingsContext ContextOver(const std::filesystem::path& hiveFile, platform::HiveOpening opening) {
    std::unique_ptr<platform::Hive> hive = std::move(opening.hive);
    bool opened = hive != nullptr;
    if (!opened) hive = std::make_unique<MemoryOnlyHive>();
    platform::Hive& reference = *hive;
    return SettingsContext{std::move(hive),
                           SettingsStore(reference, platform::SecretBox(platform::SecretBox::KeyFileFor(hiveFile))),
                           opened, opening.readOnly, std::move(opening.problem), {}};
}

}  // namespace

SettingsContext OpenSettings(const std::filesystem::path& hiveFile) {
    return ContextOver(hiveFile, platform::OpenHiveFile(hiveFile));
}

SettingsContext OpenDefaultSettings() { return OpenSettings(platform::DefaultHivePath()); }

SettingsContext OpenSettingsSettingBrokenAside(const std::filesystem::path& hiveFile,
                                               std::chrono::system_clock::time_point now) {
    platform::HiveOpening opening = platform::OpenHiveFile(hiveFile);
    if (opening.hive || !opening.broken) return ContextOver(hiveFile, std::move(opening));
    std::filesystem::path aside = platform::SetAsideBrokenHive(hiveFile, now);
    if (aside.empty()) return ContextOver(hiveFile, std::move(opening));
    SettingsContext fresh = ContextOver(hiveFile, platform::OpenHiveFile(hiveFile));
    fresh.setAsideAs = std::move(aside);
    return fresh;
}

}  // namespace kestrane::settings
