// The SearchBox: its place for windows wider and narrower than 467 pixels, its
// font, one search per Enter, the right button passed on, hidden while a saver
// runs, and destroyed with its text when toggled off. Also the strip's tooltips
// put on screen for the tool under the pointer.
#include "kestrane/display/search_box.h"

#include <QFontInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include "kestrane/display/control_panel.h"

namespace kestrane::display {
namespace {

TEST(SearchBoxGeometry, RightQuarterOnWideWindowsElseTheWholeTextArea) {
    struct Case {
        int width, height;
        SearchBoxPlace place;
    };
    const Case cases[] = {
        {600, 20, {400, 1, 124, 18}},  // right 533: from 533 - 133, up to 9 before the buttons
        {450, 20, {0, 1, 374, 18}},
        {467, 20, {0, 1, 391, 18}},    // right 400: not wider than 400
        {468, 20, {301, 1, 91, 18}},
        {70, 1, {0, 1, 0, 0}},         // too small: nothing below zero
    };
    for (const Case& c : cases) EXPECT_EQ(SearchBoxGeometry(c.width, c.height), c.place) << c.width;
}

class SearchBoxTest : public ::testing::Test {
protected:
    SearchBoxTest() {
        window_.resize(600, 20);
        window_.show();
    }

    QRect Geometry() const { return box_->geometry(); }

    QWidget window_;
    std::unique_ptr<SearchBox> box_;
};

TEST_F(SearchBoxTest, MadeWithFocusAndFontThenPlaced) {
    EXPECT_EQ(KeepSearchBox(box_, window_, false, false), nullptr);
    EXPECT_EQ(box_, nullptr);

    SearchBox* made = KeepSearchBox(box_, window_, true, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, box_.get());
    EXPECT_TRUE(box_->text().isEmpty());
    EXPECT_EQ(window_.focusWidget(), box_.get());
    EXPECT_EQ(Geometry(), QRect(400, 1, 124, 18));
    EXPECT_TRUE(box_->isVisible());
    const QFontInfo font(box_->font());
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontMetrics(box_->font()).height(), 16);  // a cell of H - 4
    // Whole pixel sizes cannot give every cell; none misses by more than a pixel.
    for (const int height : {10, 17, 22, 28, 45, 60}) {
        const SearchBox other(window_, height);
        EXPECT_NEAR(QFontMetrics(other.font()).height(), height - 4, 1) << height;
    }

    // Later ticks only place it, here for a narrower window.
    window_.resize(450, 20);
    EXPECT_EQ(KeepSearchBox(box_, window_, true, false), nullptr);
    EXPECT_EQ(made, box_.get());
    EXPECT_EQ(Geometry(), QRect(0, 1, 374, 18));
}

TEST_F(SearchBoxTest, OneSearchPerEnterAndTheFirstLineStays) {
    ASSERT_NE(KeepSearchBox(box_, window_, true, false), nullptr);
    QSignalSpy searches(box_.get(), &SearchBox::searchRequested);
    QTest::keyClicks(box_.get(), "two words");
    EXPECT_EQ(searches.count(), 0);
    QTest::keyClick(box_.get(), Qt::Key_Return);
    EXPECT_EQ(searches.count(), 1);
    EXPECT_EQ(box_->text(), QStringLiteral("two words"));
    EXPECT_EQ(box_->SearchWords(), "two words");
    QTest::keyClick(box_.get(), Qt::Key_Enter);  // the keypad's Enter
    EXPECT_EQ(searches.count(), 2);
    EXPECT_EQ(box_->text(), QStringLiteral("two words"));
}

TEST_F(SearchBoxTest, WordsInUtf8AndBounded) {
    ASSERT_NE(KeepSearchBox(box_, window_, true, false), nullptr);
    box_->setText(QString::fromUtf8("caf\xC3\xA9 \xE4\xB8\xAD"));
    EXPECT_EQ(box_->SearchWords(), "caf\xC3\xA9 \xE4\xB8\xAD");
    // Typed as a keyboard layout sends it: key events whose text is the letter.
    for (const QChar letter : QString::fromUtf8(" \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(box_.get(), &press);
    }
    EXPECT_EQ(box_->SearchWords(), "caf\xC3\xA9 \xE4\xB8\xAD \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0")
        << "typed Cyrillic is kept";
    box_->setText(QString(300, QChar('a')));
    EXPECT_EQ(box_->SearchWords(), std::string(MaxSearchCharacters, 'a'));
}

TEST_F(SearchBoxTest, RightButtonAsksForTheWindowsMenu) {
    ASSERT_NE(KeepSearchBox(box_, window_, true, false), nullptr);
    QSignalSpy menus(box_.get(), &SearchBox::contextMenuRequested);
    QTest::mouseClick(box_.get(), Qt::RightButton, {}, QPoint(5, 5));
    ASSERT_EQ(menus.count(), 1);
    EXPECT_EQ(menus.at(0).at(0).toPoint(), box_->mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);  // not the field's own menu
}

TEST_F(SearchBoxTest, HiddenWhileASaverRunsAndDestroyedWhenToggledOff) {
    ASSERT_NE(KeepSearchBox(box_, window_, true, false), nullptr);
    QTest::keyClicks(box_.get(), "kept");
    SearchBox* box = box_.get();

    EXPECT_EQ(KeepSearchBox(box_, window_, true, true), nullptr);
    EXPECT_EQ(box_.get(), box);
    EXPECT_TRUE(box_->isHidden());
    EXPECT_EQ(box_->text(), QStringLiteral("kept"));

    KeepSearchBox(box_, window_, true, false);
    EXPECT_FALSE(box_->isHidden());
    EXPECT_EQ(Geometry(), QRect(400, 1, 124, 18));

    EXPECT_EQ(KeepSearchBox(box_, window_, false, false), nullptr);
    EXPECT_EQ(box_, nullptr);
    EXPECT_TRUE(window_.findChildren<SearchBox*>().isEmpty());
    ASSERT_NE(KeepSearchBox(box_, window_, true, false), nullptr);
    EXPECT_TRUE(box_->text().isEmpty());
}

TEST(ShowPanelTooltip, ShowsTheToolUnderThePointer) {
    QWidget window;
    window.resize(600, 20);
    window.show();
    const TooltipTable tips(600, 20, 20, "", "");
    struct Case {
        QPoint at;
        QString text;  // empty: no tip
    };
    const Case cases[] = {
        {{535, 5}, QStringLiteral("Go To MyOrvia!")},
        {{530, 15}, QStringLiteral("Dock or UnDock the ZovuDovada to the Taskbar")},
        {{530, 2}, QStringLiteral("Open Orvia! Search Window")},
        {{3, 3}, QStringLiteral("Next Topic")},
        {{100, 5}, QString()},  // the StatusLine is still empty
        {{533, 5}, QString()},
    };
    for (const Case& c : cases) {
        QHelpEvent event(QEvent::ToolTip, c.at, window.mapToGlobal(c.at));
        ShowPanelTooltip(window, event, tips);
        if (c.text.isEmpty()) {
            // A tip goes away after a short fade; wait for it, within bounds.
            for (int i = 0; i < 200 && QToolTip::isVisible(); ++i) QTest::qWait(10);
            EXPECT_FALSE(QToolTip::isVisible()) << c.at.x() << "," << c.at.y();
        } else {
            EXPECT_TRUE(QToolTip::isVisible()) << c.at.x() << "," << c.at.y();
            EXPECT_EQ(QToolTip::text(), c.text) << c.at.x() << "," << c.at.y();
        }
    }
    QToolTip::hideText();
}

}  // namespace
}  // namespace kestrane::display
