// The desktop's reduced-motion preference; see desktop_preference.h.
#include "desktop_preference.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <optional>

#include "kestrane/platform/desktop_motion.h"
#include "kestrane/shell/motion.h"

namespace kestrane::shell {

namespace {

// A portal that does not answer at once is taken as none: the start must not wait.
constexpr int PortalTimeoutMs = 300;

// "enable-animations" of "org.gnome.desktop.interface" through the settings portal.
std::optional<bool> PortalAnimations() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage read = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    const QDBusMessage reply = bus.call(read, QDBus::Block, PortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // The value comes wrapped in a variant, and in older portals in a second one.
    QVariant value = reply.arguments().front();
    for (int depth = 0; depth < 2 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

}  // namespace

bool DesktopReducesMotion() {
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    const std::optional<bool> xsettings = x11 ? platform::XSettingsAnimations() : std::nullopt;
    if (xsettings) return !*xsettings;
    return ReducesMotion(std::nullopt, PortalAnimations(), KdeAnimations(UserKdeGlobals()));
}

}  // namespace kestrane::shell
