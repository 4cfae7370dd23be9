// `ticker-feed render TEXT OUT.png [--width W] [--height H] [--offset N] [--my-orvia]`.
#include "feed_render_command.h"

#include <QImage>
#include <QScreen>
#include <charconv>
#include <filesystem>
#include <memory>

#include "kestrane/display/text_encoding.h"
#include "kestrane/display/ticker_renderer.h"
#include "kestrane/display/windows1252.h"
#include "tool_gui_application.h"

namespace kestrane::tools {

namespace {

// Turns the arguments into checked options, then draws one frame into an image in memory and saves
// it. Arguments are checked before the GUI application is made, so a usage error returns 2 without
// starting Qt. The fonts come next, because the frame text is measured with their metrics and the
// renderer draws with the same set.
constexpr const char* Usage = "usage: ticker-feed render TEXT OUT.png [--width W] [--height H] [--offset N] [--my-orvia]";

// The number must fill the whole string: "12px" stops at the "p" and gives nullopt, as do an empty
// string and a value beyond 64 bits.
std::optional<int64_t> ParseInteger(const std::string& s) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<RenderOptions> ParseRenderArguments(const std::vector<std::string>& args, std::string& error) {
    RenderOptions options;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--my-orvia") {
            options.myOrvia = true;
            continue;
        }
        if (a == "--width" || a == "--height" || a == "--offset") {
            if (i + 1 >= args.size()) {
                error = a + " needs a number";
                return std::nullopt;
            }
            // Steps over the number as well, so args[i] in the message below is the rejected
            // value, while a still refers to the option name.
            std::optional<int64_t> n = ParseInteger(args[++i]);
            // The limits are compared in 64 bits, before the narrowing to int32_t: 4294967296 is
            // refused here, where the cast alone would turn it into 0.
            const int64_t low = a == "--offset" ? INT32_MIN : 1;
            const int64_t high = a == "--width" ? MaxRenderWidth : a == "--height" ? MaxRenderHeight : INT32_MAX;
            if (!n || *n < low || *n > high) {
                error = a + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                        ", not \"" + args[i] + "\"";
                return std::nullopt;
            }
            (a == "--width" ? options.width : a == "--height" ? options.height : options.offset) = int32_t(*n);
            continue;
        }
        if (a.starts_with("--")) {
            error = "unknown option " + a;
            return std::nullopt;
        }
        positional.push_back(a);
    }
    if (positional.size() != 2) {
        error = Usage;
        return std::nullopt;
    }
    // Only text that is valid UTF-8 and does not fit Windows-1252, such as Cyrillic, stays UTF-8.
    // Everything else, including invalid UTF-8, takes the other branch and keeps the default
    // encoding.
    if (display::IsValidUtf8(positional[0]) && !display::NarrowToWindows1252(positional[0])) {
        options.text = positional[0];
        options.encoding = display::TextEncoding::Utf8;
    } else {
        options.text = display::TickerBytesFromCommandLine(positional[0]);
    }
    options.output = positional[1];
    return options;
}

int RunRenderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string error;
    std::optional<RenderOptions> options = ParseRenderArguments(args, error);
    if (!options) {
        err << "ticker-feed render: " << error << "\n";
        return 2;
    }
    // Held until the function returns, since Qt needs the application object for fonts, screens
    // and text drawing.
    std::unique_ptr<QGuiApplication> app = ToolGuiApplication();

    auto fonts = display::CreateTickerFonts(options->height, true);
    // Repetitions as the window would get them: for the screen, at least as wide as the strip.
    int screenWidth = options->width;
    // A 600 pixel strip on a 1920 pixel screen gives 1920, a 3000 pixel strip gives 3000. Without
    // a screen the strip's own width stands.
    if (QScreen* screen = QGuiApplication::primaryScreen()) screenWidth = std::max(screenWidth, screen->size().width());
    auto frame = display::MakeTickerFrameText(options->text, {}, *fonts->metrics, screenWidth, options->encoding);

    const display::TickerColors colors = display::TickerColors::Defaults();
    QImage surface(options->width, options->height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before drawing.
    surface.fill(display::ToQColor(colors[display::ColorSlot::Background]));
    display::TickerRenderer renderer;
    renderer.SetFonts(fonts);
    display::ScrollState scroll;
    scroll.SetOffset(options->offset);
    renderer.ScrollStep(surface, frame, scroll, colors, {options->myOrvia, false});

    if (!surface.save(QString::fromStdString(options->output), "PNG")) {
        err << "ticker-feed render: cannot write " << options->output << "\n";
        return 1;
    }
    // The error_code form does not throw; if the path cannot be made absolute, it is printed as
    // given.
    std::error_code ec;
    std::filesystem::path where = std::filesystem::absolute(options->output, ec);
    out << "wrote " << (ec ? options->output : where.string()) << " (" << options->width << " x " << options->height
        << ")\n";
    return 0;
}

}  // namespace kestrane::tools
