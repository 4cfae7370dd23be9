// The HostBar (window class "SSBar"): the window that holds the TickerWindow in the
// Floating and ScreenSaver modes, with the status strip under it. It keeps the
// user's sizing within the limits, lets the TickerWindow and its fonts follow a
// resize, and paints the strip. It does not end the program itself; a close asked
// by the window manager (Alt+F4, the frame's close button) is handed on as
// closeAsked, which the TickerWindow answers as "Exit".
#pragma once

#include <QFont>
#include <QWidget>

#include "kestrane/shell/host_bar_rules.h"

namespace kestrane::shell {

struct ProgramState;

class HostBar final : public QWidget {
    Q_OBJECT
public:
    // captionless: the stored placement's window, which has a sizing border of
    // its own instead of the window manager's frame.
    HostBar(ProgramState& state, bool captionless, Qt::WindowFlags flags);

    // The TickerWindow, a child that lies in TickerArea().
    void SetTickerWindow(QWidget* ticker) { ticker_ = ticker; }
    // The widget less the captionless window's own sizing border.
    QRect ClientRect() const;
    // The HostBar's client rectangle without the border, where the TickerWindow lies.
    QRect TickerArea() const;
    // The status strip, in HostBar coordinates.
    QRect StripRect() const;
    // What to store as the floating placement: the screen rectangle of the
    // captionless window (the one a stored placement opens) that shows this
    // TickerWindow at the same place and size. A window manager's frame is no part
    // of it, or the next window would be as much taller as the title bar is high.
    QRect PlacementRect() const;

    static constexpr int SizingBorder = 3;

signals:
    // The TickerWindow has been given the new TickerArea(): its fonts follow.
    void tickerResized();
    // The bar's height changed after the first: the text is measured again.
    void heightChanged();
    void closeAsked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<SizingEdge> EdgeAt(QPoint point) const;

    ProgramState& state_;
    QWidget* ticker_ = nullptr;
    QFont hostBarFont_;
    int lastHostBarHeight_ = 0;
    bool captionless_;
    std::optional<SizingEdge> sizing_;
};

}  // namespace kestrane::shell
