// The SearchBox widget and its upkeep.
#include "kestrane/display/search_box.h"

#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "kestrane/display/control_panel.h"
#include "kestrane/display/font_cells.h"

namespace kestrane::display {

namespace {

// Bold "Arial" whose cell (ascent + descent) is height - 4. Widget fonts come in
// whole pixel sizes, so of the sizes around the exact em (cell x 2048 / 2288) the
// one whose cell comes nearest is taken.
QFont SearchFont(int windowHeight) {
    const int cell = std::clamp(windowHeight - 4, 1, MaxFontCell);
    QFont font(QStringLiteral("Arial"));
    font.setWeight(QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    const int nearestEm = std::max(1, (cell * 2048 + 1144) / 2288);
    int best = nearestEm;
    int bestMiss = INT_MAX;
    for (const int em : {nearestEm, nearestEm + 1, nearestEm - 1}) {
        if (em < 1) continue;
        font.setPixelSize(em);
        const int miss = std::abs(QFontMetrics(font).height() - cell);
        if (miss < bestMiss) {
            best = em;
            bestMiss = miss;
        }
    }
    font.setPixelSize(best);
    return font;
}

}  // namespace

SearchBox::SearchBox(QWidget& window, int windowHeight) : QLineEdit(&window) {
    setObjectName(QStringLiteral("SearchBox"));
    setAccessibleName(QStringLiteral("Search"));
    setFrame(true);
    setMaxLength(MaxSearchCharacters);
    setFont(SearchFont(windowHeight));
    // The window's menu answers the right button, not the field's own.
    setContextMenuPolicy(Qt::PreventContextMenu);
    connect(this, &QLineEdit::returnPressed, this, &SearchBox::searchRequested);
}

std::string SearchBox::SearchWords() const { return text().toStdString(); }

void SearchBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit contextMenuRequested(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

SearchBox* KeepSearchBox(std::unique_ptr<SearchBox>& box, QWidget& window, bool shown, bool saverRunning) {
    SearchBox* made = nullptr;
    if (!box && shown) {
        box = std::make_unique<SearchBox>(window, window.height());
        box->show();
        // The user asked for the box to type into: the keys go to it at once, also
        // when the strip lies in a panel that the window manager never activates.
        box->activateWindow();
        box->setFocus(Qt::OtherFocusReason);
        made = box.get();
    }
    if (box && !saverRunning) {
        const SearchBoxPlace place = SearchBoxGeometry(window.width(), window.height());
        box->setGeometry(place.x, place.y, place.width, place.height);
        box->show();
    } else if (box) {
        box->hide();
    }
    if (box && !shown) {
        box.reset();
        made = nullptr;
    }
    return made;
}

}  // namespace kestrane::display
