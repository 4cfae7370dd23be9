// The desktop's reduced-motion preference; see desktop_motion.h.
#include "kestrane/platform/desktop_motion.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace kestrane::platform {

namespace {

// Reads the property's fields in the byte order its first byte names.
class XSettingsReader {
public:
    // Keeps only a view: the bytes must outlive the reader and every string_view that Text
    // returns.
    explicit XSettingsReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // Compares n with what is left instead of adding it to pos_, so a huge length from the data
    // cannot overflow; the first test keeps the subtraction from wrapping.
    bool Has(size_t n) const { return pos_ <= bytes_.size() && bytes_.size() - pos_ >= n; }
    // Moves on only when the whole number is there. The bytes 01 02 read as 258 with the most
    // significant byte first, and as 513 otherwise.
    std::optional<uint32_t> Card(size_t width) {
        if (!Has(width)) return std::nullopt;
        uint32_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            const uint32_t b = bytes_[pos_ + i];
            v |= msbFirst_ ? b << (8 * (width - 1 - i)) : b << (8 * i);
        }
        pos_ += width;
        return v;
    }
    bool Skip(size_t n) {
        if (!Has(n)) return false;
        pos_ += n;
        return true;
    }
    // Rounds up to a multiple of 4, the padding of XSETTINGS strings: 5 gives 8, and 8 stays 8.
    static size_t Padded(size_t n) { return (n + 3) & ~size_t(3); }
    // Checks and skips the padded length but returns just the n bytes of text, leaving pos_ at the
    // next field.
    std::optional<std::string_view> Text(size_t n) {
        if (!Has(Padded(n))) return std::nullopt;
        std::string_view text(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += Padded(n);
        return text;
    }
    // Has to be called before the first Card of more than one byte. Any order other than 1 reads
    // as least significant byte first.
    void SetOrder(uint8_t order) { msbFirst_ = order == 1; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool msbFirst_ = false;
};

enum : uint8_t { XSettingInteger = 0, XSettingString = 1, XSettingColor = 2 };

}  // namespace

// Walks the records from the start, because each one's size depends on its type and name length; a
// record that does not match must still be read to its end to find the next. Data that breaks off
// early gives nullopt, as does a name that is not found.
std::optional<int32_t> XSettingsInteger(std::span<const uint8_t> property, std::string_view name) {
    XSettingsReader r(property);
    if (property.empty()) return std::nullopt;
    r.SetOrder(property[0]);
    if (!r.Skip(4) || !r.Card(4)) return std::nullopt;  // order, padding, serial
    const std::optional<uint32_t> count = r.Card(4);
    if (!count) return std::nullopt;
    // A count larger than the data holds does no harm: the first read past the end returns.
    for (uint32_t i = 0; i < *count; ++i) {
        const std::optional<uint32_t> type = r.Card(1);
        if (!type || !r.Skip(1)) return std::nullopt;
        const std::optional<uint32_t> nameLength = r.Card(2);
        if (!nameLength) return std::nullopt;
        const std::optional<std::string_view> settingName = r.Text(*nameLength);
        if (!settingName || !r.Card(4)) return std::nullopt;  // last-change serial
        if (*type == XSettingInteger) {
            const std::optional<uint32_t> value = r.Card(4);
            if (!value) return std::nullopt;
            // A setting of this name but another type is passed over, and the search goes on.
            if (*settingName == name) return int32_t(*value);
        } else if (*type == XSettingString) {
            const std::optional<uint32_t> length = r.Card(4);
            if (!length || !r.Text(*length)) return std::nullopt;
        } else if (*type == XSettingColor) {
            // A colour is four 16-bit channels, 8 bytes in all.
            if (!r.Skip(8)) return std::nullopt;
        } else {
            return std::nullopt;  // a type of no known size: nothing after it can be read
        }
    }
    return std::nullopt;
}

// An empty answer means the preference is unknown, which callers must keep apart from false: no
// display, no settings owner, or no such integer setting.
std::optional<bool> XSettingsAnimations() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<bool> answer;
    // Each screen has its own selection; screen 0 gives "_XSETTINGS_S0".
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
    const Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A manager's settings are a few kilobytes; more than a megabyte is no manager's.
    if (owner != None && XGetWindowProperty(display, owner, settings, 0, 1 << 18, False, settings, &type, &format,
                                            &items, &after, &data) == Success &&
        data && format == 8) {
        // With format 8, items counts bytes, so it serves as the length of the span.
        if (auto enabled = XSettingsInteger({data, size_t(items)}, "Gtk/EnableAnimations")) answer = *enabled != 0;
    }
    // Depends on data alone, since Xlib may have allocated it even when the format test failed.
    if (data) XFree(data);
    XCloseDisplay(display);
    return answer;
}

}  // namespace kestrane::platform
