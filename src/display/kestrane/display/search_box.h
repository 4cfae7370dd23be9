// The SearchBox: the edit field over the text area in which the user types a
// search. Enter asks for exactly one search; a right-click asks for the
// TickerWindow's context menu instead of the field's own.
//
// The box does not search: the TickerWindow connects searchRequested to its link
// handling, which reads SearchWords(). KeepSearchBox is the upkeep that makes,
// places, hides and destroys it as the toggle and a running screen saver say.
#pragma once

#include <QLineEdit>
#include <memory>
#include <string>

namespace kestrane::display {

// The box takes at most this many characters: what the search can send.
inline constexpr int MaxSearchCharacters = 255;

class SearchBox final : public QLineEdit {
    Q_OBJECT
public:
    // An empty box for a window of the given client height: bold "Arial" with a
    // cell of height - 4 pixels.
    SearchBox(QWidget& window, int windowHeight);

    // The text in UTF-8, so a word in any script can be searched for.
    std::string SearchWords() const;

signals:
    void searchRequested();
    // The right button was released over the box, at this screen position.
    void contextMenuRequested(QPoint globalPosition);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The upkeep of timer 4: makes the box (with the keyboard focus) when it is to be
// shown and there is none, places it (SearchBoxGeometry) or hides it while a saver
// runs, and destroys it with its text when it is no longer to be shown. Returns the
// box when this call made it, so the owner can connect it; otherwise null.
SearchBox* KeepSearchBox(std::unique_ptr<SearchBox>& box, QWidget& window, bool shown, bool saverRunning);

}  // namespace kestrane::display
