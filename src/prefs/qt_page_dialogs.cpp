// Message boxes and the colour chooser of the pages; see qt_page_dialogs.h.
#include "qt_page_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QMessageBox>

namespace kestrane::prefs {

namespace {

// Shows the pages' message boxes and colour chooser. Each call blocks until the user answers and
// returns the result directly, so page logic can ask in the middle of a step. The boxes share this
// helper, which takes Latin-1 text and makes the box a child of the page's widget.
int ShowBox(QWidget* owner, QMessageBox::Icon icon, const char* caption, const char* text,
            QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QString::fromLatin1(caption), QString::fromLatin1(text), buttons, owner);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
}

}  // namespace

// Only Yes gives true. Escape counts as No, which Qt picks as the escape button of a Yes and No
// box.
bool QtPageDialogs::AskSignUp() {
    return ShowBox(owner_, QMessageBox::Question, "Sign up for MyOrvia?",
                   "You have selected the 'Use MyOrvia!' option but have not entered an ID and/or PASSWORD.  "
                   "To use MyOrvia to make your news selections, you must sign up for a MyOrvia! account (it is "
                   "free and greatly expands the news you can get with your ZovuDovada).  Would you like to sign "
                   "up for a MyOrvia! account now?",
                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// There is one button and so no answer to return; the caller simply continues once the box is
// closed.
void QtPageDialogs::WarnNewsChosenByMyOrvia() {
    ShowBox(owner_, QMessageBox::Warning, "Warning:",
            "You are using 'MyOrvia' to make your news selections.  This dialog only controls news if 'MyOrvia' "
            "is not selected.  See the 'Ticker' tab if you wish to change this setting.",
            QMessageBox::Ok);
}

void QtPageDialogs::WarnStocksChosenByMyOrvia() {
    ShowBox(owner_, QMessageBox::Warning, "Warning:",
            "You are using 'MyOrvia' to make your stock selections.  This dialog only controls stocks if "
            "'MyOrvia' is not selected.  See the 'Ticker' tab if you wish to change this setting.",
            QMessageBox::Ok);
}

// The box has no icon, so the beep is what marks it as an error.
void QtPageDialogs::ReportEmptySelection() {
    QApplication::beep();
    ShowBox(owner_, QMessageBox::NoIcon, "Error", "You must select at least one news Topics...", QMessageBox::Ok);
}

// Custom colours are shared by every QColorDialog in the program, so this reset reaches choosers
// opened elsewhere too.
settings::ColorRef QtPageDialogs::ChooseColor(settings::ColorRef start) {
    // Sixteen white custom colours at every choice: none is carried to the next one.
    for (int i = 0; i < QColorDialog::customCount(); ++i) QColorDialog::setCustomColor(i, Qt::white);
    QColor chosen = QColorDialog::getColor(QColor(settings::Red(start), settings::Green(start), settings::Blue(start)),
                                           owner_, QString(), QColorDialog::DontUseNativeDialog);
    // Cancelling yields an invalid colour and the start colour is handed back, so the caller
    // cannot tell a cancel from choosing the same colour again.
    if (!chosen.isValid()) return start;
    return settings::Rgb(uint8_t(chosen.red()), uint8_t(chosen.green()), uint8_t(chosen.blue()));
}

}  // namespace kestrane::prefs
