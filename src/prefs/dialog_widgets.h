// The building blocks of the Preferences dialogs: placing controls by dialog units,
// the owner-drawn banner, swatch and picture buttons, and the up-down arrows beside
// an edit. Internal to the prefs library.
#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <optional>

#include "kestrane/prefs/dialog_geometry.h"
#include "kestrane/settings/setting_id.h"

namespace kestrane::prefs {

// The dialogs' 8-point face: "Arial" (Liberation Sans through fontconfig) at the 11
// pixels that 8 points make at 96 dots per inch.
QFont DialogFont();

// The dialogs' look: their font, inherited by every control.
void UseDialogLook(QWidget* dialog);

// Puts controls on a widget at rectangles given in the templates' dialog units.
class DialogTemplate {
public:
    DialogTemplate(QWidget* dialog, int widthUnits, int heightUnits);

    // Places control (a new child of the dialog) and returns it.
    template <typename Control>
    Control* Add(Control* control, int x, int y, int width, int height) {
        control->setParent(dialog_);
        control->setGeometry(Place(x, y, width, height));
        return control;
    }
    QRect Place(int x, int y, int width, int height) const;

private:
    QWidget* dialog_;
};

// This face is a little wider than the one the templates were drawn for, so captions
// are fitted into free room: check boxes and radio buttons take the templates' small
// marks; they and one-line labels whose text is wider or taller than their rectangle
// grow evenly up and down and rightwards up to 2 pixels before the next control or
// the dialog's edge; a label that is still short grows leftwards too, and a check
// box or radio button takes the room from an edit right beside it; wrapped labels
// grow down, or go on one line when the room below is too small; picture buttons
// grow to their bitmap where the room allows.
void FitTexts(QWidget* dialog);

// A label behind the controls: group boxes and texts never take a click from a control.
template <typename W>
W* Behind(W* w) {
    w->lower();
    return w;
}

// Tab takes the focus through the page's controls as they are read: row by row from
// the top, each row from the left. A row is the controls whose middle lies beside the
// topmost control not yet placed.
void FollowReadingOrder(QWidget* page);

// An owner-drawn button that shows a fixed image at its top-left on the button face,
// whatever its pressed or focus state. Not a tab stop; `name` is what a screen
// reader says for it.
class ImageButton : public QAbstractButton {
public:
    ImageButton(QImage image, const QString& name);
    void SetImage(QImage image) { image_ = std::move(image); }
    const QImage& Image() const { return image_; }
    // Drawn over the image at the next paint only, then forgotten.
    void DrawOnceAt(QPoint at, QImage overlay);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    std::optional<std::pair<QPoint, QImage>> overlay_;
};

// A colour swatch: filled with the stored colour, raised, sunken while pressed.
class SwatchButton : public QAbstractButton {
public:
    SwatchButton(int id, std::function<settings::ColorRef()> color);
    int Id() const { return id_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int id_;
    std::function<settings::ColorRef()> color_;
};

// The up and down arrows of an up-down control; the arrow keys in the buddy step too.
// step(+1 or -1) returns the buddy's new text.
// The arrows are named "More <what>" and "Fewer <what>" for a screen reader.
class UpDownArrows : public QWidget {
public:
    UpDownArrows(QLineEdit* buddy, const QString& what, std::function<std::string(int)> step);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Step(int direction);
    QLineEdit* buddy_;
    std::function<std::string(int)> step_;
};

// Text of an edit as the single bytes the store keeps (Windows-1252); a character
// the code page cannot hold becomes replacement.
std::string StoredBytes(const QString& text, char replacement = '?');
QString FromStoredBytes(const std::string& bytes);

}  // namespace kestrane::prefs
