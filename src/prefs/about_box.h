// AboutBox: the product title, the maker's banner, the data provider and the
// disclaimer. Only OK ends it. Internal to the prefs library; tests reach it here.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <optional>

namespace kestrane::prefs {

class AboutBox : public QDialog {
public:
    explicit AboutBox(QWidget* owner);
    QPushButton* OkButton() const { return ok_; }
    // Escape and the caption's close button arrive here and leave the box open.
    void reject() override {}
    // Centres the box on reference (screen coordinates) now, and once more when the
    // window manager has framed it: until then its frame is taken for its client
    // area, and a centre reckoned from that leaves the frame low and right.
    void CentreOn(const QRect& reference);

protected:
    void moveEvent(QMoveEvent* event) override;

private:
    QPushButton* ok_;
    std::optional<QRect> centreWhenFramed_;
};

// Moves window so that it is centred on reference (screen coordinates), kept on screen.
void CenterWindowOn(QWidget* window, const QRect& reference);

}  // namespace kestrane::prefs
