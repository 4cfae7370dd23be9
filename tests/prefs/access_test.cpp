// The Preferences as a screen reader and a keyboard user meet them, on the real
// dialogs: every caption stands clear of the controls beside it, every control that
// takes the focus or a click has a name, and Tab walks each page in reading order.
// Run at the scale factors the test is registered with (QT_SCALE_FACTOR).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTabBar>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>

#include "about_box.h"
#include "preferences_dialog.h"
#include "prefs_fixture.h"

namespace kestrane::prefs {
namespace {

// Fewer free pixel columns than this between a caption and a control reads as touching.
constexpr int Clearance = 2;

struct Caption {
    QString text;
    QRect ink;  // in the page's coordinates
    const QWidget* owner;
};

// Where the text of each label, check box and radio button of the page is drawn.
std::vector<Caption> Captions(QWidget* page) {
    std::vector<Caption> captions;
    for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!w->isVisibleTo(page)) continue;
        const QFontMetrics metrics = w->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(w); label && label->pixmap().isNull() && !label->text().isEmpty()) {
            const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            const QRect ink = metrics.boundingRect(label->contentsRect(), flags, label->text());
            captions.push_back({label->text(), ink.translated(label->pos()), w});
        } else if (auto* box = qobject_cast<QAbstractButton*>(w);
                   box && (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const auto element = qobject_cast<QRadioButton*>(w) ? QStyle::SE_RadioButtonContents
                                                                 : QStyle::SE_CheckBoxContents;
            const QRect contents = box->style()->subElementRect(element, &option, box);
            const QRect ink = metrics.boundingRect(contents, Qt::AlignLeft | Qt::AlignVCenter, box->text());
            captions.push_back({box->text(), ink.translated(box->pos()), w});
        }
    }
    return captions;
}

// Free columns between two boxes that share rows; negative where they overlap.
int ColumnsBetween(const QRect& a, const QRect& b) {
    return std::max(b.left() - a.right() - 1, a.left() - b.right() - 1);
}

// Every caption closer than Clearance to a control or another caption on its rows,
// as "'caption' N px from what".
std::vector<std::string> CrowdedCaptions(QWidget* page) {
    std::vector<std::string> crowded;
    const std::vector<Caption> captions = Captions(page);
    auto report = [&](const Caption& c, int gap, const QString& what) {
        crowded.push_back("'" + c.text.toStdString() + "' " + std::to_string(gap) + " px from " + what.toStdString());
    };
    for (const Caption& c : captions) {
        for (QWidget* other : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other == c.owner || !other->isVisibleTo(page) || qobject_cast<QGroupBox*>(other)) continue;
            if (qobject_cast<QLabel*>(other) || qobject_cast<QCheckBox*>(other) || qobject_cast<QRadioButton*>(other))
                continue;  // their captions are compared below
            const QRect o = other->geometry();
            if (o.top() > c.ink.bottom() || o.bottom() < c.ink.top()) continue;
            if (int gap = ColumnsBetween(c.ink, o); gap < Clearance) report(c, gap, other->metaObject()->className());
        }
        for (const Caption& d : captions) {
            if (&d == &c || d.ink.top() > c.ink.bottom() || d.ink.bottom() < c.ink.top()) continue;
            if (int gap = ColumnsBetween(c.ink, d.ink); gap < Clearance) report(c, gap, "'" + d.text + "'");
        }
    }
    return crowded;
}

QString AccessibleName(QWidget* w) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Name) : QString();
}

// The names of the page's controls in the order Tab reaches them, from the tab bar
// into the page and on until the focus leaves it.
// The dialog's own focus widget is followed, not the application's: another
// program's window on the same X server may be the active one.
QStringList TabChain(QTabWidget* tabs) {
    QWidget* page = tabs->currentWidget();
    QWidget* dialog = tabs->window();
    tabs->tabBar()->setFocus();
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        QWidget* focused = dialog->focusWidget();
        if (!focused || !page->isAncestorOf(focused)) break;
        // Qt passes over an unchecked radio of a group only while the window is active.
        if (auto* radio = qobject_cast<QRadioButton*>(focused); radio && !radio->isChecked()) continue;
        names << AccessibleName(focused);
    }
    return names;
}

class AccessTest : public ::testing::Test {
protected:
    testing::PrefsWorld w;
    std::unique_ptr<PreferencesDialog> dialog;

    void Open() {
        dialog = std::make_unique<PreferencesDialog>(nullptr, w.store, w.live, w.state, w.host);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    QWidget* Page(int index) {
        dialog->Tabs()->setCurrentIndex(index);
        return dialog->Tabs()->widget(index);
    }
};

TEST_F(AccessTest, EveryCaptionStandsClearOfTheControlsBesideIt) {
    Open();
    for (int i = 0; i < dialog->Tabs()->count(); ++i) {
        EXPECT_EQ(CrowdedCaptions(Page(i)), std::vector<std::string>{}) << dialog->Tabs()->tabText(i).toStdString();
    }
    AboutBox about(nullptr);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(CrowdedCaptions(&about), std::vector<std::string>{}) << "About";
}

TEST_F(AccessTest, EveryControlThatTakesTheFocusOrAClickHasAName) {
    Open();
    for (int i = 0; i < dialog->Tabs()->count(); ++i) {
        QWidget* page = Page(i);
        for (QWidget* c : page->findChildren<QWidget*>()) {
            const bool operable = (c->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton*>(c);
            if (!operable || !c->isVisibleTo(page)) continue;
            EXPECT_FALSE(AccessibleName(c).isEmpty())
                << dialog->Tabs()->tabText(i).toStdString() << ": a " << c->metaObject()->className() << " at "
                << c->mapTo(page, QPoint(0, 0)).x() << "," << c->mapTo(page, QPoint(0, 0)).y();
        }
    }
}

TEST_F(AccessTest, TabWalksEachPageInReadingOrder) {
    Open();
    const std::pair<int, QStringList> pages[] = {
        {0,
         {"Use 'My Orvia!'", "User ID", "Password", "Refresh?", "Show in Screen Saver?", "Minutes", "Speed",
          "Bold Font?", "Large Size (in taskbar)?", "Pause on Mouse Over", "Scroll"}},
        {1,
         {"Top Stories", "US Headlines Color", "Quotes", "Quote UP Color", "Quote DOWN Color", "Quote NC Color",
          "World News", "World Headlines Color", "Technology", "Technology Headlines Color", "Business",
          "Business Headlines Color", "Entertainment", "Entertainment Headlines Color", "Politics",
          "Politics Headlines Color", "Sports", "Sports Headlines Color", "SYMBOL Color",
          "Ticker Background Color", "Weather (airport symbols):", "Airports", "Number of Stories per Topic:"}},
        {2, {"Symbol", "Add Symbol", "Remove Symbol", "Find...", "Stock Symbols"}},
    };
    for (const auto& [index, names] : pages) {
        Page(index);
        EXPECT_EQ(TabChain(dialog->Tabs()), names) << dialog->Tabs()->tabText(index).toStdString();
    }
}

TEST_F(AccessTest, UpDownArrowsAndTemperatureUnitsAreNamed) {
    Open();
    QStringList arrows;
    for (int i : {0, 1}) {
        for (QToolButton* arrow : Page(i)->findChildren<QToolButton*>()) arrows << AccessibleName(arrow);
    }
    EXPECT_EQ(arrows, (QStringList{"More Minutes", "Fewer Minutes", "More Stories", "Fewer Stories"}));
    QStringList units;
    for (QRadioButton* radio : Page(1)->findChildren<QRadioButton*>()) units << AccessibleName(radio);
    EXPECT_EQ(units, (QStringList{"Fahrenheit", "Celsius"}));
}

}  // namespace
}  // namespace kestrane::prefs
