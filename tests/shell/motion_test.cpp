// When the text stands still and how it steps: the holds, Step motion's next item,
// the keyboard's next item, and the desktop's reduced-motion answers (XSETTINGS
// bytes as a manager writes them, KDE's settings file).
#include <gtest/gtest.h>

#include <fstream>

#include "kestrane/platform/desktop_motion.h"
#include "kestrane/shell/motion.h"
#include "support/temp_dir.h"

namespace kestrane::shell {
namespace {

using display::StripItem;

// Only `begin` is set; the other fields keep their defaults, so the expected offsets below rest on
// `begin` alone.
StripItem Item(int32_t begin) {
    StripItem item;
    item.begin = begin;
    return item;
}

TEST(Motion, HoldsAndTheirReasons) {
    // Designated initialisers have to follow the order in which HoldState declares its fields, so
    // `pauseOnMouseOver` comes before `pointerOverText`. The pointer holds the text only when both
    // are set; `paused` and `itemFocused` each hold it alone.
    const struct {
        HoldState state;
        bool held;
    } cases[] = {
        {{}, false},
        {{.paused = true}, true},
        {{.itemFocused = true}, true},
        {{.pointerOverText = true}, false},  // the option is off by default
        {{.pauseOnMouseOver = true}, false},
        {{.pauseOnMouseOver = true, .pointerOverText = true}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(TextHeld(c.state), c.held);
}

TEST(Motion, StepShowsTheNextItemAndWraps) {
    const std::vector<StripItem> items = {Item(3), Item(100), Item(250)};
    // The wanted offset is an item's begin less 3: items at 3, 100 and 250 are shown at offsets 0,
    // 97 and 247. Forward from 97 gives 250 - 3 = 247, and from 247 or beyond it wraps to 0.
    // Backward from 0 wraps to 247, and 300, which lies past the last item, goes back to 247.
    const struct {
        int32_t offset;
        bool forward;
        int32_t next;
    } cases[] = {
        {0, true, 97}, {97, true, 247}, {247, true, 0}, {400, true, 0},
        {97, false, 0}, {0, false, 247}, {300, false, 247},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NextItemOffset(items, c.offset, 500, c.forward), c.next) << c.offset << (c.forward ? " fwd" : " back");
    }
    // Without items there is nowhere to step, so the offset comes back unchanged.
    EXPECT_EQ(NextItemOffset({}, 42, 500, true), 42);

    // Tick() keeps the count inside `step` and answers true when the next item is due, so three
    // dwells of ticks on one object must add up to three.
    StepMotion step;
    int due = 0;
    for (int i = 0; i < 3 * StepDwellTicks; ++i) due += step.Tick() ? 1 : 0;
    EXPECT_EQ(due, 3) << "one item every three seconds of 50 ms ticks";
}

TEST(Motion, KeyboardFocusWalksTheItemsInACircle) {
    // A current item of -1 means no focus: the walk then enters at the first item shown, in either
    // direction, or at 0 if none is shown (-1). A current item outside the count, such as 9 of 5,
    // enters the same way, here at 1. Otherwise it moves by one and wraps, 4 to 0 and 0 to 4. With
    // no items the answer is -1.
    const struct {
        int current, count;
        bool forward;
        int firstShown, next;
    } cases[] = {
        {-1, 5, true, 2, 2}, {-1, 5, false, 2, 2}, {-1, 5, true, -1, 0}, {4, 5, true, 0, 0},
        {0, 5, false, 0, 4}, {2, 5, true, 0, 3},   {0, 0, true, -1, -1}, {9, 5, true, 1, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(NextFocusItem(c.current, c.count, c.forward, c.firstShown), c.next);
}

TEST(Motion, DesktopAnswersInOrder) {
    // Each argument says whether animations are on, so the answer is the opposite of the first
    // argument that holds a value; the later ones are then ignored. With no value at all, motion
    // is not reduced.
    EXPECT_FALSE(ReducesMotion(std::nullopt, std::nullopt, std::nullopt));
    EXPECT_TRUE(ReducesMotion(false, true, true));
    EXPECT_FALSE(ReducesMotion(true, false, false)) << "XSETTINGS first";
    EXPECT_TRUE(ReducesMotion(std::nullopt, false, true)) << "then the portal";
    EXPECT_TRUE(ReducesMotion(std::nullopt, std::nullopt, false)) << "then KDE";

    testing::TempDir dir;
    // A factor of 0 means no animations and 0.5 means they are on. A value that is no number, a
    // missing key, or the key under another section gives no answer, which leaves the decision to
    // the other sources.
    const struct {
        std::string text;
        std::optional<bool> animations;
    } files[] = {
        {"[KDE]\nAnimationDurationFactor=0\n", false},
        {"[General]\nx=1\n[KDE]\nAnimationDurationFactor=0.5\n", true},
        {"[KDE]\nSingleClick=false\n", std::nullopt},
        {"[KDE]\nAnimationDurationFactor=fast\n", std::nullopt},
        {"[Other]\nAnimationDurationFactor=0\n", std::nullopt},
    };
    for (const auto& f : files) {
        // The temporary stream truncates the file left by the previous case and closes at the end
        // of this statement, so the text is on disk before KdeAnimations reads it.
        std::ofstream(dir.Path() / "kdeglobals") << f.text;
        EXPECT_EQ(KdeAnimations(dir.Path() / "kdeglobals"), f.animations) << f.text;
    }
    EXPECT_EQ(KdeAnimations(dir.Path() / "absent"), std::nullopt);
}

// XSETTINGS bytes: the byte order, the serial, then each setting with its type,
// name and value, padded to four bytes.
class XSettingsBytes {
public:
    // The header is 12 bytes: the byte order (1 for most significant first) with three bytes of
    // padding, a serial of 7, and the count at bytes 8 to 11. `msb_` must be set before the first
    // Card call, which reads it.
    explicit XSettingsBytes(bool msbFirst) : msb_(msbFirst) {
        bytes_ = {uint8_t(msbFirst ? 1 : 0), 0, 0, 0};
        Card(7, 4);
        Card(0, 4);  // the count, set as settings are added
    }
    // Type 0: the value follows the head directly as four bytes. Like the other adders it ends in
    // Counted(), which returns the builder so that calls can be chained.
    XSettingsBytes& Integer(std::string_view name, int32_t value) {
        Head(0, name);
        Card(uint32_t(value), 4);
        return Counted();
    }
    // Type 1: the length written is the unpadded one, 7 for "Adwaita", while the text itself takes
    // 8 bytes.
    XSettingsBytes& String(std::string_view name, std::string_view value) {
        Head(1, name);
        Card(uint32_t(value.size()), 4);
        Text(value);
        return Counted();
    }
    // Type 2: four 16-bit values, 8 bytes in all, so the next setting still starts on a multiple
    // of four.
    XSettingsBytes& Color(std::string_view name) {
        Head(2, name);
        for (int i = 0; i < 4; ++i) Card(0xFFFF, 2);
        return Counted();
    }
    // Returns a copy, so the bytes outlive the temporary builder at the end of a chain.
    std::vector<uint8_t> Bytes() const { return bytes_; }

private:
    // Writes the low `width` bytes of `v` in the chosen order: 7 in four bytes is 0 0 0 7 with the
    // most significant first, and 7 0 0 0 otherwise.
    void Card(uint32_t v, size_t width) {
        for (size_t i = 0; i < width; ++i)
            bytes_.push_back(uint8_t(v >> (8 * (msb_ ? width - 1 - i : i))));
    }
    // Padding is measured on the whole buffer, not on the string. That works because each text
    // starts on a multiple of four: the header is 12 bytes, and the fields before a text come to
    // four.
    void Text(std::string_view s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    // Type, one unused byte, the name's length in two bytes, the padded name, then a serial for
    // the setting's last change.
    void Head(uint8_t type, std::string_view name) {
        bytes_.push_back(type);
        bytes_.push_back(0);
        Card(uint32_t(name.size()), 2);
        Text(name);
        Card(1, 4);
    }
    // Rewrites the count in place at bytes 8 to 11, in the buffer's own byte order, so the header
    // agrees with the settings after every adder.
    XSettingsBytes& Counted() {
        ++count_;
        for (size_t i = 0; i < 4; ++i) bytes_[8 + i] = uint8_t(count_ >> (8 * (msb_ ? 3 - i : i)));
        return *this;
    }
    bool msb_;
    uint32_t count_ = 0;
    std::vector<uint8_t> bytes_;
};

TEST(XSettings, FindsTheIntegerAfterOtherKindsInEitherByteOrder) {
    for (bool msb : {false, true}) {
        // The string and the colour come first so that the reader has to step over both sizes
        // correctly to reach the integers. The wanted 0 also shows that a stored zero differs from
        // no answer.
        const std::vector<uint8_t> bytes = XSettingsBytes(msb)
                                               .String("Net/ThemeName", "Adwaita")
                                               .Color("Gtk/Color")
                                               .Integer("Gtk/EnableAnimations", 0)
                                               .Integer("Net/DoubleClickTime", 400)
                                               .Bytes();
        EXPECT_EQ(platform::XSettingsInteger(bytes, "Gtk/EnableAnimations"), 0) << msb;
        EXPECT_EQ(platform::XSettingsInteger(bytes, "Net/DoubleClickTime"), 400) << msb;
        EXPECT_EQ(platform::XSettingsInteger(bytes, "Net/ThemeName"), std::nullopt) << "a string is no integer";
        EXPECT_EQ(platform::XSettingsInteger(bytes, "Gtk/Absent"), std::nullopt);
    }
}

TEST(XSettings, CutOrBrokenBytesSayNothing) {
    const std::vector<uint8_t> whole =
        XSettingsBytes(false).String("Net/ThemeName", "Adwaita").Integer("Gtk/EnableAnimations", 1).Bytes();
    // The wanted setting is the last one and its value ends at the last byte, so each shorter
    // prefix leaves it incomplete. The whole buffer is checked after the loop.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        EXPECT_EQ(platform::XSettingsInteger(part, "Gtk/EnableAnimations"), std::nullopt) << cut;
    }
    EXPECT_EQ(platform::XSettingsInteger(whole, "Gtk/EnableAnimations"), 1);
    std::vector<uint8_t> unknownType = whole;
    // Byte 12 is the first after the 12-byte header. The size of an unknown type cannot be told,
    // so the settings behind it cannot be reached and even the intact integer is not found.
    unknownType[12] = 9;  // the first setting's type
    EXPECT_EQ(platform::XSettingsInteger(unknownType, "Gtk/EnableAnimations"), std::nullopt);
    std::vector<uint8_t> hugeCount = whole;
    // The count now claims 0xFFFFFFFF settings where there are two. The name asked for is absent,
    // so the search runs past both and has to stop where the bytes end.
    hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = 0xFF;
    EXPECT_EQ(platform::XSettingsInteger(hugeCount, "Gtk/Absent"), std::nullopt) << "ends at the bytes' end";
}

}  // namespace
}  // namespace kestrane::shell
