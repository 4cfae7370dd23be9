// Opening the settings, with a hive that holds nothing when the file cannot be opened,
// so that the program runs on its defaults rather than not at all.
#include "kestrane/settings/settings_context.h"

namespace kestrane::settings {

namespace {

// Every read finds nothing and every write fails, as with a registry key that cannot be opened.
class NullHive final : public platform::Hive {
public:
    bool CreateKey(std::string_view) override { return false; }
    bool KeyExists(std::string_view) override { return false; }
    std::optional<platform::HiveValue> QueryValue(std::string_view, std::string_view) override {
        return std::nullopt;
    }
    bool SetValue(std::string_view, std::string_view, const platform::HiveValue&) override { return false; }
    bool DeleteValue(std::string_view, std::string_view) override { return false; }
    std::vector<std::string> ListKeys() override { return {}; }
    std::vector<platform::NamedValue> ListValues(std::string_view) override { return {}; }
};

}  // namespace

SettingsContext OpenSettings(const std::filesystem::path& hiveFile) {
    platform::HiveOpening opening = platform::OpenHiveFile(hiveFile);
    std::unique_ptr<platform::Hive> hive = std::move(opening.hive);
    bool opened = hive != nullptr;
    if (!opened) hive = std::make_unique<NullHive>();
    platform::Hive& reference = *hive;
    return SettingsContext{std::move(hive),
                           SettingsStore(reference, platform::SecretBox(platform::SecretBox::KeyFileFor(hiveFile))),
                           opened, opening.readOnly, std::move(opening.problem)};
}

SettingsContext OpenDefaultSettings() { return OpenSettings(platform::DefaultHivePath()); }

}  // namespace kestrane::settings
