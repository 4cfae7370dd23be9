// AboutBox: the product title, the maker's banner, the data provider and the
// disclaimer. Only OK ends it. Internal to the prefs library; tests reach it here.
#pragma once

#include <QDialog>
#include <QPushButton>

namespace kestrane::prefs {

class AboutBox : public QDialog {
public:
    explicit AboutBox(QWidget* owner);
    QPushButton* OkButton() const { return ok_; }
    // Escape and the caption's close button arrive here and leave the box open.
    void reject() override {}

private:
    QPushButton* ok_;
};

// Moves window so that it is centred on reference (screen coordinates), kept on screen.
void CenterWindowOn(QWidget* window, const QRect& reference);

}  // namespace kestrane::prefs
