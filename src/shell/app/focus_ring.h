// The keyboard's focus ring on the strip.
#pragma once

#include <QPalette>
#include <QRect>
#include <QWidget>
#include <array>

namespace kestrane::shell {

// The keyboard's focus ring: four thin children of the strip around the focused
// item, so the text inside stays the renderer's.
class FocusRing {
public:
    explicit FocusRing(QWidget& strip) {
        for (auto& edge : edges_) {
            edge = new QWidget(&strip);
            edge->setAutoFillBackground(true);
            QPalette palette = edge->palette();
            palette.setColor(QPalette::Window, strip.palette().color(QPalette::Highlight));
            edge->setPalette(palette);
            edge->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    ~FocusRing() {
        for (QWidget* edge : edges_) delete edge;
    }
    void Surround(const QRect& r) {
        const QRect e[] = {{r.left(), r.top(), r.width(), Width},
                           {r.left(), r.bottom() - Width + 1, r.width(), Width},
                           {r.left(), r.top(), Width, r.height()},
                           {r.right() - Width + 1, r.top(), Width, r.height()}};
        for (size_t i = 0; i < edges_.size(); ++i) {
            edges_[i]->setGeometry(e[i]);
            edges_[i]->show();
            edges_[i]->raise();
        }
    }

private:
    static constexpr int Width = 2;
    std::array<QWidget*, 4> edges_{};
};

}  // namespace kestrane::shell
