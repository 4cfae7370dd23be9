// The StatusLine's date and time through QLocale.
#include "kestrane/feed/update_cycle_locale.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QString>

#include "kestrane/display/windows1252.h"

namespace kestrane::feed {
namespace {

// Locales put narrow and no-break spaces into their formats; the strip shows them
// as what they stand for.
std::string TickerBytes(const QString& text) {
    std::string bytes;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c)) {
            bytes += ' ';
        } else if (const auto byte = display::UnicodeToWindows1252(c)) {
            bytes += char(*byte);
        } else {
            bytes += '?';
        }
    }
    return bytes;
}

// Some locales, "C" among them, keep the seconds even in their short format.
QString TimeFormatWithoutSeconds(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    return format.remove(QRegularExpression(QStringLiteral("[:.]?ss?(\\.z+)?")));
}

}  // namespace

UpdateTimeText LocaleUpdateTime(std::chrono::system_clock::time_point when, const std::string& localeName) {
    const QLocale locale = localeName.empty() ? QLocale::system() : QLocale(QString::fromStdString(localeName));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds);
    return {TickerBytes(locale.toString(local.date(), QLocale::LongFormat)),
            TickerBytes(locale.toString(local.time(), TimeFormatWithoutSeconds(locale)))};
}

}  // namespace kestrane::feed
