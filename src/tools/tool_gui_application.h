// The Qt application the ticker-feed commands need for fonts and images.
#pragma once

#include <QGuiApplication>
#include <memory>

namespace kestrane::tools {

// nullptr when the caller already runs one; otherwise a new one, on the offscreen
// platform when there is no X display. A command-line tool prints only its own output
// and errors, so Qt's notices (such as "XDG_RUNTIME_DIR not set") are dropped and only
// its errors reach stderr.
std::unique_ptr<QGuiApplication> ToolGuiApplication();

}  // namespace kestrane::tools
