// The sheet's window and the entry points; see preferences_dialog.h.
#include "preferences_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kestrane/prefs/preferences_sheet.h"

namespace kestrane::prefs {

// Assembles the Preferences window and runs it. The constructor creates the page widgets, lists
// their logic objects for a PropertySheet and routes the buttons and tab changes to that sheet,
// which answers through the SheetFrame calls of this dialog. The pages come first and the sheet
// second, so no page may call its SheetSite while being constructed.
PreferencesDialog::PreferencesDialog(QWidget* owner, const settings::SettingsStore& store,
                                     settings::LiveSettings& live, PreferencesState& state, PreferencesHost& host)
    : QDialog(owner) {
    setWindowTitle(QStringLiteral("Preferences"));
    setFont(DialogFont());
    setModal(true);
    tabs_ = new QTabWidget;
    ok_ = new QPushButton(QStringLiteral("OK"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    apply_ = new QPushButton(QStringLiteral("&Apply"));
    help_ = new QPushButton(QStringLiteral("Help"));
    ok_->setDefault(true);
    apply_->setEnabled(false);

    PageContext context{store, live, state, host, *this};
    std::vector<SheetEntry> entries;
    // Tab and entry are added together, so a tab's index is also its page's index in the sheet.
    auto addPage = [&](QWidget* widget, PropertyPage& page, const char* title, bool help) {
        tabs_->addTab(widget, QString::fromLatin1(title));
        entries.push_back({&page, help});
    };
    auto* ticker = new TickerPageWidget(context);
    addPage(ticker, ticker->Page(), "Ticker", true);
    // With service branding the two pages are left out and later ones move up: Fernhollow is tab 1
    // instead of 3.
    if (!live.serviceBranding) {
        auto* news = new NewsPageWidget(context);
        addPage(news, news->Page(), "News", true);
        auto* stocks = new StocksPageWidget(context);
        addPage(stocks, stocks->Page(), "Stocks", true);
    }
    partner_ = new PartnerPageWidget(context);
    addPage(partner_, partner_->Page(), "Fernhollow", false);
    auto* maker = new MakerPageWidget;
    addPage(maker, maker->Page(), "Kestrane", false);
    sheet_ = std::make_unique<PropertySheet>(std::move(entries), *this, host);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {ok_, cancel_, apply_, help_}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(ok_, &QPushButton::clicked, this, [this] { sheet_->Ok(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { sheet_->Cancel(); });
    connect(apply_, &QPushButton::clicked, this, [this] { sheet_->ApplyButton(); });
    connect(help_, &QPushButton::clicked, this, [this] { sheet_->Help(); });
    // The first tab became current inside addTab, before anything listened, so its page must be
    // shown by hand.
    sheet_->Show(0);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // Qt reports -1 when no tab is left, which as a size_t would be a huge index.
        if (index >= 0) sheet_->Show(size_t(index));
    });
}

// Blocks until the dialog closes, so the references need to last only for this call.
void RunPreferencesSheet(QWidget* owner, const settings::SettingsStore& store, settings::LiveSettings& live,
                         PreferencesState& state, PreferencesHost& host) {
    PreferencesDialog dialog(owner, store, live, state, host);
    dialog.exec();
}

}  // namespace kestrane::prefs
