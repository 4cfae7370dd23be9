// The real Preferences dialogs on an X server, driven with QTest: OK, Apply and
// Cancel through the widgets, the branded sheet, the Stocks list, the airports edit's
// warnings, the colour chooser, the rejected Apply, the turning globe and "Show Me ",
// the About box, the bitmaps and the swatch's edges as painted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStyleOption>
#include <QTest>
#include <functional>
#include <set>

#include "about_box.h"
#include "kestrane/build_settings.h"
#include "kestrane/prefs/palette_bitmap.h"
#include "preferences_dialog.h"
#include "prefs_fixture.h"

namespace kestrane::prefs {
namespace {

using settings::SettingId;

// Runs act on the next modal window other than besides, polling every 10 ms for at
// most five seconds.
void WhenModalAppears(QWidget* besides, std::function<void(QWidget*)> act) {
    // On the heap and without a parent, since the function returns long before a modal window
    // exists; the timer deletes itself once its work is done. The count sits behind a shared
    // pointer because a lambda capturing by copy cannot change its own int.
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        // The count grows only on polls that find no new modal window. The 501st such poll ends
        // the wait without running act, so a caller has to check what act should have left behind.
        if ((modal && modal != besides) || ++*tries > 500) {
            // Stopped before act runs: act may close the window or enter another event loop, and a
            // further tick there would run it twice. deleteLater, because the timer is still in
            // the middle of emitting its own signal.
            timer->stop();
            timer->deleteLater();
            if (modal && modal != besides) act(modal);
        }
    });
    // Call this before the click that opens the window. That click does not return while the modal
    // window is up, and the polls are served by the window's own event loop.
    timer->start(10);
}

// The pixels a caption's ink needs: its advance, less the last letter's overhang.
int InkWidth(const QFontMetrics& metrics, const QString& text) {
    // back() has no last character to give for an empty string.
    if (text.isEmpty()) return 0;
    // A positive right bearing is blank space behind the last letter and is taken off; a negative
    // one counts as 0. An advance of 40 needs 38 with a bearing of 2, and stays 40 with a bearing
    // of -1.
    return metrics.horizontalAdvance(text) - std::max(0, metrics.rightBearing(text.back()));
}

// Every caption of the dialog that its control cuts, and every picture its control
// crops, as "kind 'text' needs N, has M"; empty when all reads whole.
std::vector<std::string> Misfits(QWidget* dialog) {
    std::vector<std::string> misfits;
    // An exact fit passes; only a need greater than the room is recorded.
    auto check = [&](const char* kind, const QString& what, int needed, int room) {
        if (needed > room)
            misfits.push_back(std::string(kind) + " '" + what.toStdString() + "' needs " + std::to_string(needed) +
                              ", has " + std::to_string(room));
    };
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        // Asked relative to the dialog, so controls that are hidden on purpose, such as the screen
        // saver option without a saver, are not measured.
        if (!w->isVisibleTo(dialog)) continue;
        const QFontMetrics metrics = w->fontMetrics();
        QWidget* parent = w->parentWidget();
        // The geometry is in the parent's coordinates, hence the parent's own rect and not the
        // dialog's. The 1 and 0 are no measurements, they just make check record the control.
        if (!parent->rect().contains(w->geometry())) check("control off its page", w->metaObject()->className(), 1, 0);
        if (auto* box = qobject_cast<QAbstractButton*>(w); box && (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const bool radio = qobject_cast<QRadioButton*>(w);
            // The style takes the indicator and its spacing out of the control's width; what
            // remains is the room for the text.
            const QRect contents = box->style()->subElementRect(
                radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, box);
            check(radio ? "radio button" : "check box", box->text(), InkWidth(metrics, box->text()), contents.width());
            check("height of", box->text(), metrics.height(), contents.height());
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            check("push button", button->text(), InkWidth(metrics, button->text()), contents.width());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            const QRect contents = label->contentsRect();
            if (!label->pixmap().isNull()) {
                check("picture width", "label", label->pixmap().width(), contents.width());
                check("picture height", "label", label->pixmap().height(), contents.height());
            } else if (label->wordWrap()) {
                // A wrapping label gives way in width by adding lines, so a lack of room shows in
                // the height its present width calls for.
                check("wrapped label", label->text(), label->heightForWidth(label->width()), label->height());
            } else {
                check("label", label->text(), InkWidth(metrics, label->text()), contents.width());
                check("height of", label->text(), metrics.height(), contents.height());
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            // Two average characters are asked for on top of the title: a title of 60 pixels with
            // an average of 7 needs 74.
            check("group box", group->title(), InkWidth(metrics, group->title()) + 2 * metrics.averageCharWidth(),
                  group->width());
        } else if (auto* image = dynamic_cast<ImageButton*>(w)) {
            check("bitmap width", "button", image->Image().width(), image->width());
            check("bitmap height", "button", image->Image().height(), image->height());
        }
    }
    return misfits;
}

// The fixture keeps the dialog's surroundings in w and the dialog itself below it. Members are
// destroyed in reverse order, so the dialog goes before the store, live settings, state and host
// it was built on. Tests prepare w first and then call Open, as the controls show what was in w by
// then.
class DialogTest : public ::testing::Test {
protected:
    testing::PrefsWorld w;
    std::unique_ptr<PreferencesDialog> dialog;

    void Open() {
        // On a second call in one test the new dialog is built before the old one is destroyed by
        // the assignment.
        dialog = std::make_unique<PreferencesDialog>(nullptr, w.store, w.live, w.state, w.host);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // The page is made current before it is handed out, so that clicks and keys reach shown
    // controls. On the full sheet 0 is Ticker, 1 News, 2 Stocks, 3 Fernhollow and 4 Kestrane; with
    // service branding on, News and Stocks drop out and the later indexes move down.
    QWidget* Page(int index) {
        dialog->Tabs()->setCurrentIndex(index);
        return dialog->Tabs()->widget(index);
    }
    // Compares the whole caption, a trailing space included, and returns the first match or null.
    // Hidden controls are found too.
    template <typename T>
    T* Find(QWidget* page, const QString& text) {
        for (T* w : page->findChildren<T*>()) {
            if (w->text() == text) return w;
        }
        return nullptr;
    }
};

TEST_F(DialogTest, OkStoresANewSpeedAndStartsNoFetch) {
    w.store.WriteSetting(SettingId::TickerSpeed, 2);
    Open();
    QSlider* speed = Page(0)->findChild<QSlider*>();
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->value(), 2);
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
    // One step of the slider, from the stored 2 to the 3 expected below in both the store and the
    // live settings.
    QTest::keyClick(speed, Qt::Key_Right);
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(w.store.ReadSetting(SettingId::TickerSpeed), 3);
    EXPECT_EQ(w.live.tickerSpeed, 3);
    // A new speed needs no news fetched again, while the fonts are rebuilt on OK regardless.
    EXPECT_FALSE(w.host.Called("StartUpdate"));
    EXPECT_TRUE(w.host.Called("RebuildFonts"));
}

TEST_F(DialogTest, ScreenSaverOptionOnlyWhereTheServerHasASaver) {
    struct Case {
        const char* why;
        bool saverAvailable;
        bool shown;
    };
    for (const Case c : {Case{"a saver to show in", true, true}, Case{"no saver extension (XWayland)", false, false}}) {
        SCOPED_TRACE(c.why);
        w.store.WriteSetting(SettingId::ShowInScreenSaver, 1);
        w.state.saverAvailable = c.saverAvailable;
        Open();
        // The option exists in both cases, merely hidden in the second, so the lookup has to
        // succeed before its visibility is compared.
        QCheckBox* option = Find<QCheckBox>(Page(0), "Show in Screen Saver?");
        ASSERT_TRUE(option);
        EXPECT_EQ(option->isVisibleTo(dialog.get()), c.shown);
        // Another option is changed so that OK has something to store; the hidden option's 1 must
        // survive that.
        QTest::mouseClick(Find<QCheckBox>(Page(0), "Bold Font?"), Qt::LeftButton);
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        EXPECT_EQ(w.store.ReadSetting(SettingId::ShowInScreenSaver), 1) << "the stored choice stays";
        // OK has just stored the toggled Bold Font; 0 gives the next case a known start.
        w.store.WriteSetting(SettingId::BoldFont, 0);
    }
}

TEST_F(DialogTest, CancelAfterTogglingThePersonalPageLeavesItAsItWas) {
    Open();
    QCheckBox* option = Find<QCheckBox>(Page(0), "Use 'My Orvia!'");
    ASSERT_TRUE(option);
    QTest::mouseClick(option, Qt::LeftButton);
    EXPECT_TRUE(w.live.useMyOrvia) << "followed at once";
    // The click has already changed the live settings, so Cancel must put them back, and it must
    // leave no refetch waiting.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(w.live.useMyOrvia);
    EXPECT_EQ(w.store.ReadSetting(SettingId::MyOrvia), 0);
    EXPECT_FALSE(w.state.refetchPending);
}

TEST_F(DialogTest, ApplyButtonStoresTheLastValidMinutesAndShowsTheStoredValues) {
    w.store.WriteNewsRefresh(15);
    Open();
    QWidget* page = Page(0);
    QLineEdit* minutes = nullptr;
    // The field is recognised by the text it was loaded with, so 15 must not be the content of
    // another edit on this page.
    for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
        if (e->text() == "15") minutes = e;
    }
    ASSERT_TRUE(minutes);
    // With the old text selected, the 5 replaces it; otherwise it would be added to the 15.
    minutes->selectAll();
    QTest::keyClicks(minutes, "5");
    QTest::mouseClick(dialog->ApplyButton(), Qt::LeftButton);
    // The 5 is not accepted as an interval: the last valid value is what gets stored, passed to
    // the timer and shown again.
    EXPECT_EQ(w.store.ReadNewsRefresh(), 15);
    EXPECT_TRUE(w.host.Called("RearmTimer 15"));
    EXPECT_EQ(minutes->text(), "15") << "the page was loaded again";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
    QTest::keyClick(minutes, Qt::Key_Up);  // the arrow key steps the up-down
    EXPECT_EQ(minutes->text(), "16");
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled()) << "a further edit enables Apply again";
}

TEST_F(DialogTest, ServiceBrandingLeavesThreeTabsAndGreysTheOption) {
    // Set before Open, because the set of tabs is expected as soon as the sheet is up.
    w.live.serviceBranding = true;
    Open();
    QStringList titles;
    for (int i = 0; i < dialog->Tabs()->count(); ++i) titles << dialog->Tabs()->tabText(i);
    EXPECT_EQ(titles, (QStringList{"Ticker", "Fernhollow", "Kestrane"}));
    EXPECT_FALSE(Find<QCheckBox>(Page(0), "Use 'My Orvia!'")->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), "Preferences");
}

TEST_F(DialogTest, FullSheetTabsAndHelp) {
    Open();
    QStringList titles;
    for (int i = 0; i < dialog->Tabs()->count(); ++i) titles << dialog->Tabs()->tabText(i);
    EXPECT_EQ(titles, (QStringList{"Ticker", "News", "Stocks", "Fernhollow", "Kestrane"}));
    EXPECT_TRUE(dialog->HelpButton()->isEnabled());
    // Help is tried from the first page, where it is enabled; the last page turns the button off.
    QTest::mouseClick(dialog->HelpButton(), Qt::LeftButton);
    EXPECT_TRUE(w.host.Called("OpenLink -2"));
    Page(4);
    EXPECT_FALSE(dialog->HelpButton()->isEnabled());
}

TEST_F(DialogTest, StocksAddAndRemoveThroughTheList) {
    // One symbol is the beginning of the other, so removing IBM later must compare whole symbols:
    // a plain text search for IBM would hit IBMX first.
    w.live.SetStockSymbols("IBMX+IBM");
    Open();
    QWidget* page = Page(2);
    QLineEdit* symbol = page->findChild<QLineEdit*>();
    QListWidget* list = page->findChild<QListWidget*>();
    QTest::keyClicks(symbol, "msft");
    EXPECT_EQ(symbol->text(), "MSFT");
    QTest::mouseClick(Find<QPushButton>(page, "Add Symbol"), Qt::LeftButton);
    // Add Symbol writes to the store at once, without Apply, and puts the new symbol at the end.
    EXPECT_EQ(w.store.ReadStockSymbols(), "IBMX+IBM+MSFT");
    ASSERT_EQ(list->count(), 3);
    // The list is sorted while the stored string keeps its own order: IBM is second in the string
    // but in row 0 here.
    EXPECT_EQ(list->item(0)->text(), "IBM");
    list->setCurrentRow(0);
    QTest::mouseClick(Find<QPushButton>(page, "Remove Symbol"), Qt::LeftButton);
    EXPECT_EQ(w.live.Login().stockSymbols, "IBMX+MSFT");
    EXPECT_EQ(list->count(), 2);
    QTest::mouseClick(Find<QPushButton>(page, "Remove Symbol"), Qt::LeftButton);
    EXPECT_EQ(w.live.Login().stockSymbols, "IBMX+MSFT") << "a second click finds no row chosen";
    EXPECT_EQ(list->count(), 2);
    // Adding and removing took effect at their own clicks, so Cancel has nothing of theirs to
    // undo.
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(w.store.ReadStockSymbols(), "IBMX+MSFT") << "Cancel keeps them";
}

TEST_F(DialogTest, EachLetterTypedIntoTheAirportsWarnsOnceWithThePersonalPageOn) {
    w.store.WriteSetting(SettingId::MyOrvia, 1);
    Open();
    QWidget* page = Page(1);
    QLineEdit* airports = page->findChild<QLineEdit*>();
    ASSERT_EQ(airports->maxLength(), int(AirportsEditLength));
    int warnings = 0;
    QTimer acceptor;
    QObject::connect(&acceptor, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // The comparison adds 1 or 0. Message boxes with another title are accepted as well,
            // so that none blocks the typing, but they are not counted.
            warnings += box->windowTitle() == "Warning:";
            box->accept();
        }
    });
    // A repeating timer rather than WhenModalAppears, which acts on a single window: here a
    // warning holds up every key until it is accepted.
    acceptor.start(10);
    // Two letters and one Backspace make three changes, hence three warnings, and leave the first
    // letter in capitals.
    QTest::keyClicks(airports, "ab");
    QTest::keyClick(airports, Qt::Key_Backspace);
    acceptor.stop();
    EXPECT_EQ(airports->text(), "A");
    EXPECT_EQ(warnings, 3) << "one per change";
}

TEST_F(DialogTest, ColourChooserThenCancelRestoresTheColour) {
    Open();
    QWidget* page = Page(1);
    // SwatchButton has no meta-object of its own, so findChildren alone would give every button.
    std::vector<SwatchButton*> swatches;
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
        if (auto* s = dynamic_cast<SwatchButton*>(b)) swatches.push_back(s);
    }
    // Checked first, so that a missing swatch is noticed here and not as a failed search below.
    ASSERT_EQ(swatches.size(), 12u);
    SwatchButton* sports = nullptr;
    for (SwatchButton* s : swatches) {
        if (s->Id() == int(SettingId::SportsHeadlinesColor)) sports = s;
    }
    ASSERT_TRUE(sports);
    // Arranged ahead of the click, which returns only after the chooser has closed.
    WhenModalAppears(dialog.get(), [](QWidget* modal) {
        auto* chooser = qobject_cast<QColorDialog*>(modal);
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->currentColor(), QColor(255, 0, 0)) << "opened on the stored colour";
        chooser->setCurrentColor(QColor(10, 20, 30));
        chooser->accept();
    });
    QTest::mouseClick(sports, Qt::LeftButton);
    // An accepted colour is stored right away, before OK or Apply. That is why Cancel has to write
    // the former red back, as the last check expects.
    EXPECT_EQ(w.store.ReadColor(SettingId::SportsHeadlinesColor), settings::Rgb(10, 20, 30));
    EXPECT_EQ(sports->grab().toImage().pixelColor(4, 4), QColor(10, 20, 30));
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(w.store.ReadColor(SettingId::SportsHeadlinesColor), settings::Rgb(255, 0, 0));
}

TEST_F(DialogTest, EmptySelectionShowsTheErrorAndKeepsTheSheetOpen) {
    // Switched on so that the click below turns it off and leaves no topic selected.
    w.store.WriteSetting(SettingId::UsHeadlines, 1);
    Open();
    QWidget* page = Page(1);
    QTest::mouseClick(Find<QCheckBox>(page, "Top Stories"), Qt::LeftButton);
    QString caption, text;
    // Capturing the locals by reference works because the lambda runs inside the OK click below,
    // while they still exist.
    WhenModalAppears(dialog.get(), [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_TRUE(box);
        caption = box->windowTitle();
        text = box->text();
        box->accept();
    });
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(text, "You must select at least one news Topics...");
    EXPECT_TRUE(dialog->isVisible());
    // The rejection keeps the sheet open but does not roll back what was stored before it.
    EXPECT_EQ(w.store.ReadSetting(SettingId::UsHeadlines), 0) << "stored all the same";
}

TEST_F(DialogTest, GlobeTurnsOnlyWhileThePartnerPageIsShownAndShowMePressesOk) {
    w.state.globeFrame = 7;  // where an earlier opening stopped
    Open();
    Page(3);
    EXPECT_TRUE(dialog->Partner()->GlobeTurning());
    // Two intervals and 100 ms to spare: from 7 the globe must reach at least 9. A slow machine
    // may let more ticks through, hence no exact number.
    QTest::qWait(2 * GlobeIntervalMs + 100);
    int frame = w.state.globeFrame;
    EXPECT_GE(frame, 9) << "continued from 7";
    Page(4);
    EXPECT_FALSE(dialog->Partner()->GlobeTurning());
    // Longer than one interval, so a globe still turning would have moved on by now.
    QTest::qWait(GlobeIntervalMs + 100);
    EXPECT_EQ(w.state.globeFrame, frame);

    Page(3);
    // The caption ends in a space, and Find compares it exactly.
    QTest::mouseClick(Find<QPushButton>(dialog->Partner(), "Show Me "), Qt::LeftButton);
    EXPECT_TRUE(w.host.Called("PartnerPageRequest"));
    EXPECT_FALSE(dialog->isVisible()) << "OK was pressed";
    EXPECT_TRUE(w.host.Called("RebuildFonts")) << "with the effects of OK";
}

TEST_F(DialogTest, EveryCaptionReadsWholeAndEveryBitmapShowsWhole) {
    Open();
    for (int i = 0; i < dialog->Tabs()->count(); ++i) {
        QWidget* page = Page(i);
        // Compared with an empty list rather than tested for emptiness, so a failure prints the
        // misfits themselves.
        EXPECT_EQ(Misfits(page), std::vector<std::string>{}) << dialog->Tabs()->tabText(i).toStdString();
    }
    AboutBox about(nullptr);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(Misfits(&about), std::vector<std::string>{}) << "About";
}

TEST(AboutBoxTest, EscapeLeavesItOpenAndOkEndsWithOne) {
    AboutBox box(nullptr);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_TRUE(box.isVisible());
    // QDialog turns a close request into a rejection, the same path as Escape, and the box refuses
    // both.
    box.close();
    EXPECT_TRUE(box.isVisible()) << "the close button arrives as Cancel";
    // Return presses OK, and the result of 1 equals QDialog::Accepted.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), 1);
    EXPECT_EQ(box.windowTitle(), "About");
    // Looked up by object name, so the label must keep the name "version" whatever its text.
    const auto* version = box.findChild<QLabel*>(QStringLiteral("version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text().toStdString(), "Version " + std::string(build::Version)) << "the build's version";
}

TEST(CenterWindowOnTest, KeepsTheWindowOnTheScreen) {
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSize screen = window.screen()->size();
    QRect outer = window.frameGeometry();
    // The target reaches past the right edge. On a screen 1000 wide it spans 900 to 1300, and
    // centring a 200 wide frame on it would put the frame at 1000, wholly outside; it has to be
    // moved back to 800. The target is as high as the frame, so the top stays at 10.
    CenterWindowOn(&window, QRect(screen.width() - 100, 10, 400, outer.height()));
    // QRect's right() is the last column inside, one less than left plus width.
    EXPECT_EQ(window.frameGeometry().right() + 1, screen.width()) << "right edge meets the screen's";
    EXPECT_EQ(window.frameGeometry().top(), 10);
    CenterWindowOn(&window, QRect(0, 0, screen.width(), screen.height()));
    // On a target as wide as the screen no shift is needed: 1000 and a frame of 200 give a left
    // edge of 400.
    EXPECT_EQ(window.frameGeometry().left(), (screen.width() - outer.width()) / 2);
}

TEST(PaletteBitmapTest, ProgramBitmapsLoadWithTheirTables) {
    PaletteBitmap banner = LoadPaletteBitmap(117);
    EXPECT_EQ(banner.bitmap.size(), QSize(205, 40));
    ASSERT_TRUE(banner.palette);
    EXPECT_EQ(banner.palette->size(), 16u);
    PaletteBitmap globe = LoadPaletteBitmap(141);
    EXPECT_EQ(globe.bitmap.size(), QSize(32, 32));
    ASSERT_TRUE(globe.palette);
    EXPECT_EQ(globe.palette->size(), 256u);
    // An unknown number yields a null bitmap and no palette, which callers can test for.
    PaletteBitmap missing = LoadPaletteBitmap(999);
    EXPECT_TRUE(missing.bitmap.isNull());
    EXPECT_FALSE(missing.palette);
}

TEST(SwatchButtonTest, RaisedAndSunkenAsPainted) {
    QWidget parent;
    // The button asks a function for its colour instead of holding one. Declared after its parent,
    // it is destroyed first and leaves the parent's children; the other way round the parent would
    // delete an object on the stack.
    SwatchButton swatch(1035, [] { return settings::Rgb(255, 255, 0); });
    swatch.setParent(&parent);
    swatch.resize(14, 13);
    QImage raised = swatch.grab().toImage();
    EXPECT_EQ(raised.pixelColor(6, 6), QColor(255, 255, 0));
    // In a 14 by 13 button (0, 0) and (13, 12) are the outermost corners. Light at the top left
    // and black at the bottom right read as raised; pressing the button swaps the two.
    EXPECT_EQ(raised.pixelColor(0, 0), swatch.palette().color(QPalette::Light));
    EXPECT_EQ(raised.pixelColor(13, 12), QColor(Qt::black));
    swatch.setDown(true);
    QImage sunken = swatch.grab().toImage();
    EXPECT_EQ(sunken.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(sunken.pixelColor(13, 12), swatch.palette().color(QPalette::Light));
}

// The About box's bitmaps as painted: at scale 1 pixel for pixel, at another scale
// enlarged smoothly (colours between the bitmap's own appear), not in blocks. The
// suite runs this once more at QT_SCALE_FACTOR=2.
TEST(ScaledBitmaps, AboutBoxBannerAndIconAreShownAsTheyAreOrEnlargedSmoothly) {
    AboutBox box(nullptr);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const qreal scale = box.devicePixelRatio();
    const auto colours = [](const QImage& image) {
        std::set<QRgb> seen;
        // Converted first, so that images of different formats yield comparable colours; the mask
        // then drops the unused top byte.
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x) seen.insert(rgb.pixel(x, y) & 0xFFFFFF);
        return seen;
    };
    // ImageButton has no meta-object of its own, so it is told apart by its C++ type.
    std::vector<ImageButton*> banners;
    for (QAbstractButton* button : box.findChildren<QAbstractButton*>())
        if (auto* image = dynamic_cast<ImageButton*>(button)) banners.push_back(image);
    ASSERT_FALSE(banners.empty());
    for (ImageButton* button : banners) {
        const QImage banner = button->Image();
        // Made in device pixels and given the ratio, so that drawing in logical coordinates fills
        // it: a banner of 205 by 40 at scale 2 gives 410 by 80.
        QImage shown(banner.size() * scale, QImage::Format_RGB32);
        shown.setDevicePixelRatio(scale);
        button->render(&shown, QPoint(), QRegion(QRect(QPoint(0, 0), banner.size())));
        shown.setDevicePixelRatio(1);
        ASSERT_EQ(shown.size(), banner.size() * scale);
        const std::set<QRgb> own = colours(banner);
        std::set<QRgb> between;
        // Enlarging in blocks repeats the banner's own colours and would leave this set empty;
        // smooth scaling mixes neighbours into new ones.
        for (QRgb c : colours(shown))
            if (!own.count(c)) between.insert(c);
        if (scale == 1) {
            // At scale 1 nothing may be resampled, so the two are compared pixel for pixel in a
            // common format.
            EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), banner.convertToFormat(QImage::Format_RGB32));
        } else {
            EXPECT_GT(between.size(), 4u) << "the banner enlarged smoothly";
        }
    }
    QLabel* icon = nullptr;
    for (QLabel* label : box.findChildren<QLabel*>())
        if (!label->pixmap().isNull()) icon = label;
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().devicePixelRatio(), scale) << "the icon at the screen's resolution";
    // The icon stays 32 by 32 in logical size: at scale 2 its pixmap holds 64 by 64 pixels with a
    // ratio of 2.
    EXPECT_EQ(icon->pixmap().size(), QSize(32, 32) * scale);
}

}  // namespace
}  // namespace kestrane::prefs
