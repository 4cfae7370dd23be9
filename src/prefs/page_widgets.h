// The Preferences pages as widgets: each lays out its template's controls, shows and
// reads them for its page logic, and forwards the controls' notifications to it.
// Internal to the prefs library.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <array>

#include "dialog_widgets.h"
#include "kestrane/prefs/info_pages.h"
#include "kestrane/prefs/news_page.h"
#include "kestrane/prefs/stocks_page.h"
#include "kestrane/prefs/ticker_page.h"
#include "qt_page_dialogs.h"

namespace kestrane::prefs {

// What every page widget shares: the store, the live settings and the program.
struct PageContext {
    // The page logic keeps these references, so what they refer to must outlive the page widgets;
    // the context itself can be a temporary.
    const settings::SettingsStore& store;
    settings::LiveSettings& live;
    PreferencesState& state;
    PreferencesHost& host;
    // The dialog builds its sheet after the pages, so a page must not call through this while it
    // is being constructed.
    SheetSite& sheet;
};

// The widget is both the window and its logic's view: page_ calls back through TickerPageView, and
// user actions go to page_ by the connections made in the constructor.
class TickerPageWidget : public QWidget, public TickerPageView {
public:
    explicit TickerPageWidget(const PageContext& context);
    PropertyPage& Page() { return page_; }
    void Show(const TickerControls& controls) override;
    TickerControls Read() const override;

private:
    // Declared before page_, which is handed a reference to it: members are built in this order
    // and destroyed in reverse, so dialogs_ lasts for the whole life of page_.
    QtPageDialogs dialogs_{this};
    TickerPage page_;
    QSlider* speed_;
    QLineEdit *minutes_, *userId_, *password_;
    QCheckBox *useMyOrvia_, *showInSaver_, *largeSize_, *boldFont_, *refresh_, *pauseOnMouseOver_;
    QRadioButton *scroll_, *step_;
};

class NewsPageWidget : public QWidget, public NewsPageView {
public:
    explicit NewsPageWidget(const PageContext& context);
    PropertyPage& Page() { return page_; }
    void Show(const NewsControls& controls) override;
    NewsControls Read() const override;
    void RepaintSwatch(int controlId) override;

private:
    QtPageDialogs dialogs_{this};
    NewsPage page_;
    // Each entry is null until the constructor fills it; Show and Read use them unchecked.
    std::array<QCheckBox*, 8> topics_{};  // TopicSettings order
    QCheckBox* weather_;
    QLineEdit *airports_, *stories_;
    QRadioButton *fahrenheit_, *celsius_;
    std::vector<SwatchButton*> swatches_;
};

class StocksPageWidget : public QWidget, public StocksPageView {
public:
    explicit StocksPageWidget(const PageContext& context);
    PropertyPage& Page() { return page_; }
    void AddRow(const std::string& symbol) override;
    void DeleteSelectedRow() override;
    std::string SymbolText() const override;
    std::optional<std::string> SelectedRow() const override;

private:
    QtPageDialogs dialogs_{this};
    StocksPage page_;
    QLineEdit* symbol_;
    QListWidget* list_;
};

class PartnerPageWidget : public QWidget, public PartnerPageView {
public:
    explicit PartnerPageWidget(const PageContext& context);
    PropertyPage& Page() { return page_; }
    void StartGlobeTimer() override { timer_.start(); }
    void StopGlobeTimer() override { timer_.stop(); }
    void DrawGlobeFrame(int bitmapId) override;
    bool GlobeTurning() const { return timer_.isActive(); }

private:
    PartnerPage page_;
    // Declared after page_, so it is destroyed first and no tick can reach a page_ that is gone.
    QTimer timer_;
    ImageButton* picture_;
};

// This page has no view interface: it has no values to show or read back, and page_ is built
// without a context.
class MakerPageWidget : public QWidget {
public:
    MakerPageWidget();
    PropertyPage& Page() { return page_; }

private:
    MakerPage page_;
};

}  // namespace kestrane::prefs
