// `ticker-feed render`: one frame of a ticker text, written as a PNG of the whole
// window surface, in the first-run colours and with "Bold Font" on.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kestrane/display/text_encoding.h"

namespace kestrane::tools {

struct RenderOptions {
    std::string text;  // ticker bytes: Windows-1252 when the code page holds the text, else UTF-8
    display::TextEncoding encoding = display::TextEncoding::Windows1252;
    std::string output;
    int width = 600;
    int height = 20;
    int32_t offset = 0;
    bool myOrvia = false;
};

// Sizes a strip can have: up to 16384 x 1024 pixels, and wider than the control panel.
inline constexpr int MaxRenderWidth = 16384;
inline constexpr int MaxRenderHeight = 1024;

// nullopt with `error` set when the arguments are not usable.
std::optional<RenderOptions> ParseRenderArguments(const std::vector<std::string>& args, std::string& error);

// args: the arguments after "render". Returns the exit code.
int RunRenderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrane::tools
