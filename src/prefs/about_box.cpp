// The About box and CenterWindowOn; see about_box.h.
#include "about_box.h"

#include <QLabel>
#include <QScreen>

#include "dialog_widgets.h"
#include "kestrane/build_settings.h"
#include "kestrane/prefs/palette_bitmap.h"
#include "kestrane/prefs/preferences_sheet.h"

namespace kestrane::prefs {

// Builds a fixed-size modal box from template units and centres it in two steps. RunAboutBox
// creates the box, centres it on its screen and runs it. CentreOn moves it at once and leaves the
// rectangle in centreWhenFramed_, which moveEvent uses up when the frame first differs in size
// from the client area. Both moves go through CenterWindowOn, which measures the outer frame.
void CenterWindowOn(QWidget* window, const QRect& reference) {
    QRect outer = window->frameGeometry();
    QSize screen = window->screen()->size();
    Point at = CenteredPosition(outer.width(), outer.height(),
                                {reference.x(), reference.y(), reference.width(), reference.height()},
                                screen.width(), screen.height());
    window->move(at.x, at.y);
}

AboutBox::AboutBox(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("About"));
    UseDialogLook(this);
    setModal(true);
    DialogTemplate t(this, 201, 119);
    auto label = [&](const char* text, int x, int y, int w, int h) {
        auto* l = t.Add(new QLabel(QString::fromUtf8(text)), x, y, w, h);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    };
    ok_ = t.Add(new QPushButton(QStringLiteral("OK")), 75, 100, 50, 14);
    ok_->setDefault(true);
    label("Published 1996", 53, 16, 96, 8)->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label("Orvia! News Ticker V1B5", 58, 7, 96, 9);
    QLabel* disclaimer = label("For information only, not for trading. Neither Orvia!, its quote provider "
                               "nor Kestrane is liable for delays or errors in the content, or for actions "
                               "taken on it.",
                               7, 63, 181, 33);
    disclaimer->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label("Quote data provided by Tallmarsh Market Data.", 13, 52, 175, 10);
    QLabel* icon = t.Add(new QLabel, 7, 7, 18, 20);
    QPixmap picture(QStringLiteral(":/kestrane/prefs/ticker-icon.png"));
    if (const qreal scale = icon->devicePixelRatio(); scale != 1 && !picture.isNull()) {
        // Enlarged smoothly for a screen of another scale; the label would do it in blocks.
        picture = picture.scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // With the ratio set, the enlarged picture keeps its layout size: 32 pixels at scale 2
        // become 64, still laid out as 32.
        picture.setDevicePixelRatio(scale);
    }
    icon->setPixmap(picture);
    label("www.kestrane.example", 65, 41, 76, 10);
    // The build's own version, beside the product title's; bug reports quote it.
    label(("Version " + std::string(build::Version)).c_str(), 7, 103, 64, 9)->setObjectName(QStringLiteral("version"));
    t.Add(new ImageButton(LoadBanner(119, palette()), QStringLiteral("Orvia!")), 51, 25, 107, 14);
    // Calls done directly because reject does nothing here; the 1 becomes the result of exec.
    connect(ok_, &QPushButton::clicked, this, [this] { done(1); });
    // Comes after the controls are added, since each text is fitted into the room its neighbours
    // leave.
    FitTexts(this);
    ok_->setFocus();
}

void AboutBox::CentreOn(const QRect& reference) {
    CenterWindowOn(this, reference);
    // Stored after the first move, so that a move event sent during it cannot use up the second
    // centring.
    centreWhenFramed_ = reference;
}

void AboutBox::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (!centreWhenFramed_ || frameGeometry().size() == size()) return;
    const QRect reference = *centreWhenFramed_;
    // Cleared before moving, because the move can bring another moveEvent, which would otherwise
    // centre again.
    centreWhenFramed_.reset();
    CenterWindowOn(this, reference);
}

int RunAboutBox(QWidget* owner) {
    AboutBox box(owner);
    box.ensurePolished();
    box.CentreOn(box.screen()->geometry());
    return box.exec();
}

}  // namespace kestrane::prefs
