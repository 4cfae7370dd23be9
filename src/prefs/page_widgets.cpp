// The Preferences pages as widgets; see page_widgets.h.
#include "page_widgets.h"

#include <QGroupBox>
#include <QSignalBlocker>
#include <QValidator>

#include "kestrane/prefs/palette_bitmap.h"

namespace kestrane::prefs {

namespace {

// The text is read as Latin-1, so literals passed here must stay within that set.
QLabel* Text(const char* text, bool wrap = false) {
    auto* label = new QLabel(QString::fromLatin1(text));
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* Sunken(QLabel* label) {
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

// The label names the control for a screen reader (its buddy) and stays behind it.
QLabel* NameBy(QLabel* label, QWidget* control) {
    label->setBuddy(control);
    return label;
}

QGroupBox* Group(const char* title) { return new QGroupBox(QString::fromLatin1(title)); }

QCheckBox* Check(const char* text) { return new QCheckBox(QString::fromLatin1(text)); }

QLineEdit* Edit() { return new QLineEdit; }

// Turns typed letters into capitals before the edit takes them, so a keystroke makes
// one change notification (rewriting the text after the change would make a second).
class CapitalsValidator : public QValidator {
public:
    using QValidator::QValidator;
    // QLineEdit hands over the pending text by reference and takes back what is left in it, so
    // "ibm" becomes "IBM" here. The answer is Acceptable for every input: the validator rewrites
    // and never rejects.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// setValidator does not take ownership, so the edit is made the validator's parent and deletes it.
void TypeCapitals(QLineEdit* edit) { edit->setValidator(new CapitalsValidator(edit)); }

}  // namespace

// page_ receives references to dialogs_ and to this widget before the body has created a single
// control, so its constructor must not call Show or Read. The body then places the controls and
// connects their signals to page_; the values come with a later Show.
TickerPageWidget::TickerPageWidget(const PageContext& c)
    : page_(c.store, c.live, c.state, c.host, c.sheet, dialogs_, *this) {
    UseDialogLook(this);
    DialogTemplate t(this, 217, 159);
    using namespace ticker_ids;
    speed_ = t.Add(new QSlider(Qt::Horizontal), 69, 86, 44, 17);
    // The range matches TickerControls::speed. QSlider clamps what Show sets, so a speed of 7
    // would appear, and be read back, as 4.
    speed_->setRange(1, 4);
    // The default page step is 10, with which a click beside the thumb would jump from 1 straight
    // to 4; with 1 it moves one speed at a time.
    speed_->setPageStep(1);
    speed_->setTickInterval(1);
    speed_->setTickPosition(QSlider::TicksBelow);
    minutes_ = t.Add(Edit(), 21, 92, 26, 14);
    // The arrows work on the edit, so minutes_ is created first. Each step asks the page's UpDown
    // for the new text, which stops at 10 and 60.
    t.Add(new UpDownArrows(minutes_, QStringLiteral("Minutes"), [this](int d) { return page_.StepMinutes(d); }), 48,
          92, 11, 13);
    // Qt stacks a later sibling above earlier ones, so a group box created after the controls it
    // surrounds would lie on top of them and catch their clicks. Behind keeps it underneath; a new
    // group needs the same.
    Behind(t.Add(Group("Ticker"), 4, 66, 209, 58));
    NameBy(Behind(t.Add(Text("Speed"), 79, 105, 23, 8)), speed_);
    userId_ = t.Add(Edit(), 93, 38, 49, 12);
    password_ = t.Add(Edit(), 149, 38, 48, 12);
    password_->setEchoMode(QLineEdit::Password);
    Behind(t.Add(Group("My Orvia!"), 4, 1, 209, 62));
    NameBy(Behind(t.Add(Text("User ID"), 94, 51, 43, 9)), userId_);
    NameBy(Behind(t.Add(Text("Password"), 150, 51, 43, 9)), password_);
    useMyOrvia_ = t.Add(Check("Use 'My Orvia!'"), 15, 44, 67, 11);
    showInSaver_ = t.Add(Check("Show in Screen Saver?"), 120, 77, 87, 10);
    showInSaver_->setVisible(c.state.saverAvailable);  // hidden, it keeps the stored value
    largeSize_ = t.Add(Check("Large Size (in taskbar)?"), 120, 109, 87, 9);
    auto* banner = t.Add(new ImageButton(LoadBanner(117, palette()), QStringLiteral("My Orvia!")), 33, 11, 143, 25);
    boldFont_ = t.Add(Check("Bold Font?"), 120, 93, 54, 9);
    refresh_ = t.Add(Check("Refresh?"), 14, 80, 43, 8);
    NameBy(Behind(t.Add(Text("Minutes"), 24, 108, 29, 11)), minutes_);
    // Below the template's controls: holding and stepping the text.
    Behind(t.Add(Group("Motion"), 4, 127, 209, 28));
    pauseOnMouseOver_ = t.Add(Check("Pause on Mouse Over"), 14, 140, 90, 10);
    // Radio buttons under one parent exclude each other, so checking one clears the other. A
    // second pair on this page would join the same group unless given its own QButtonGroup.
    scroll_ = t.Add(new QRadioButton(QStringLiteral("Scroll")), 120, 140, 36, 10);
    step_ = t.Add(new QRadioButton(QStringLiteral("Step")), 160, 140, 36, 10);
    for (auto [radio, id] : {std::pair{scroll_, MotionScroll}, std::pair{step_, MotionStep}}) {
        // clicked fires for the user's action and not for setChecked, so Show can set the buttons
        // without the page taking it for an edit. The handler outlives the loop and therefore
        // holds its own copy of id.
        connect(radio, &QRadioButton::clicked, this, [this, id = id] { page_.OnCommand(id); });
    }

    const std::pair<QCheckBox*, int> checks[] = {{useMyOrvia_, UseMyOrvia}, {showInSaver_, ShowInSaver},
                                                 {largeSize_, LargeSize},   {boldFont_, BoldFont},
                                                 {refresh_, Refresh},       {pauseOnMouseOver_, PauseOnMouseOver}};
    for (auto [box, id] : checks) {
        connect(box, &QCheckBox::clicked, this, [this, id = id] { page_.OnCommand(id); });
    }
    connect(banner, &QAbstractButton::clicked, this, [this] { page_.OnCommand(Banner); });
    connect(userId_, &QLineEdit::textChanged, this, [this] { page_.OnCommand(UserId); });
    connect(password_, &QLineEdit::textChanged, this, [this] { page_.OnCommand(Password); });
    connect(minutes_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The up-down's position is brought up to date first, so typing 30 has already moved it to
        // 30 when OnCommand runs.
        page_.OnMinutesText(text.toStdString());
        page_.OnCommand(Minutes);
    });
    connect(speed_, &QSlider::sliderReleased, this, [this] { page_.OnTrackbarEnd(); });
    // Dragging from 1 to 3 raises valueChanged on the way, with the slider down, and those are
    // dropped; the release above reports the end once. An arrow key from 2 to 3 never presses the
    // slider, so this handler reports it.
    connect(speed_, &QSlider::valueChanged, this, [this] {
        if (!speed_->isSliderDown()) page_.OnTrackbarEnd();  // a key or a click beside the thumb
    });
    // Both calls get the whole page and can reach just the controls that exist by now, so they
    // come last. Left alone, Qt tabs in order of creation, which here would start at the slider.
    FitTexts(this);
    FollowReadingOrder(this);
}

void TickerPageWidget::Show(const TickerControls& c) {
    // The slider and the edits also signal changes made in code, so they are silenced until the
    // function returns; check boxes and radio buttons are connected by clicked and need no
    // blocker. As minutes_ is silent too, OnMinutesText does not run, and the page must load the
    // up-down's position itself.
    const QSignalBlocker blockers[] = {QSignalBlocker(speed_), QSignalBlocker(minutes_), QSignalBlocker(userId_),
                                       QSignalBlocker(password_)};
    useMyOrvia_->setChecked(c.useMyOrvia);
    useMyOrvia_->setEnabled(c.useMyOrviaEnabled);
    refresh_->setChecked(c.autoRefresh);
    userId_->setText(FromStoredBytes(c.userId));
    password_->setText(FromStoredBytes(c.password));
    boldFont_->setChecked(c.boldFont);
    showInSaver_->setChecked(c.showInSaver);
    largeSize_->setChecked(c.largeSize);
    speed_->setValue(c.speed);
    minutes_->setText(QString::fromStdString(c.minutesText));
    pauseOnMouseOver_->setChecked(c.pauseOnMouseOver);
    (c.motionStep ? step_ : scroll_)->setChecked(true);
}

TickerControls TickerPageWidget::Read() const {
    TickerControls c;
    c.useMyOrvia = useMyOrvia_->isChecked();
    c.useMyOrviaEnabled = useMyOrvia_->isEnabled();
    c.userId = StoredBytes(userId_->text());
    c.password = StoredBytes(password_->text());
    c.autoRefresh = refresh_->isChecked();
    c.boldFont = boldFont_->isChecked();
    c.showInSaver = showInSaver_->isChecked();
    c.largeSize = largeSize_->isChecked();
    c.speed = speed_->value();
    c.minutesText = minutes_->text().toStdString();
    c.pauseOnMouseOver = pauseOnMouseOver_->isChecked();
    // One flag carries the pair: false stands for Scroll, and is also what comes back before the
    // first Show, when neither button is checked.
    c.motionStep = step_->isChecked();
    return c;
}

NewsPageWidget::NewsPageWidget(const PageContext& c)
    : page_(c.store, c.live, c.state, c.host, c.sheet, dialogs_, *this) {
    UseDialogLook(this);
    DialogTemplate t(this, 212, 129);
    using settings::SettingId;
    auto topic = [&](SettingId id, const char* text, int x, int y, int w, int h) {
        // The slot comes from the setting's place in TopicSettings, not from the order of the
        // calls below, so boxes can be created in any order while Show and Read match c.topics by
        // index. An id missing from TopicSettings would give TopicSettings.size(), which is no
        // slot.
        size_t i = size_t(std::find(TopicSettings.begin(), TopicSettings.end(), id) - TopicSettings.begin());
        topics_[i] = t.Add(Check(text), x, y, w, h);
        connect(topics_[i], &QCheckBox::clicked, this, [this, id] { page_.OnCommand(int(id)); });
    };
    auto swatch = [&](SettingId id, int x, int y) {
        // The button gets a function to ask for its colour, not the colour, so after a change
        // RepaintSwatch has no value to pass on.
        auto* button = t.Add(new SwatchButton(int(id), [this, id] { return page_.SwatchColor(int(id)); }), x, y, 9, 8);
        button->setAccessibleName(QString::fromLatin1(settings::ColorSettingName(id)));
        connect(button, &QAbstractButton::clicked, this, [this, id] { page_.OnCommand(int(id)); });
        swatches_.push_back(button);
    };
    // In a group box title "&&" shows as one ampersand; a single one would mark the next character
    // as a shortcut.
    Behind(t.Add(Group("News Topics && Colors"), 7, 4, 199, 90));
    topic(SettingId::WorldHeadlines, "World News", 14, 32, 54, 11);
    topic(SettingId::SportsHeadlines, "Sports", 111, 56, 42, 12);
    topic(SettingId::EntertainmentHeadlines, "Entertainment", 111, 44, 58, 11);
    topic(SettingId::BusinessHeadlines, "Business", 14, 44, 50, 11);
    topic(SettingId::UsHeadlines, "Top Stories", 14, 18, 52, 14);
    topic(SettingId::PoliticsHeadlines, "Politics", 14, 58, 50, 8);
    topic(SettingId::StockQuotes, "Quotes", 111, 17, 42, 14);
    topic(SettingId::TechnologyHeadlines, "Technology", 111, 32, 53, 10);
    swatch(SettingId::UsHeadlinesColor, 76, 20);
    swatch(SettingId::WorldHeadlinesColor, 76, 33);
    swatch(SettingId::BusinessHeadlinesColor, 76, 45);
    swatch(SettingId::PoliticsHeadlinesColor, 76, 57);
    swatch(SettingId::SportsHeadlinesColor, 175, 56);
    swatch(SettingId::EntertainmentHeadlinesColor, 175, 44);
    swatch(SettingId::TechnologyHeadlinesColor, 175, 32);
    swatch(SettingId::QuoteUpColor, 161, 19);
    swatch(SettingId::QuoteDownColor, 175, 19);
    Behind(t.Add(Text("U"), 163, 10, 9, 8));
    Behind(t.Add(Text("D"), 177, 10, 9, 8));
    swatch(SettingId::SymbolColor, 76, 68);
    swatch(SettingId::TickerBackgroundColor, 175, 68);
    Behind(t.Add(Text("Captions"), 26, 69, 30, 9));
    Behind(t.Add(Text("Background Color", true), 124, 69, 41, 8));
    weather_ = t.Add(Check("Weather (airport symbols):"), 14, 82, 94, 8);
    connect(weather_, &QCheckBox::clicked, this, [this] { page_.OnCommand(int(SettingId::Weather)); });
    swatch(SettingId::QuoteNcColor, 189, 19);
    Behind(t.Add(Text("N"), 191, 10, 9, 8));
    airports_ = t.Add(Edit(), 110, 80, 51, 12);
    TypeCapitals(airports_);
    // setText is cut to this length as well, so a longer stored text is shown, and then read back,
    // shortened.
    airports_->setMaxLength(int(AirportsEditLength));
    airports_->setAccessibleName(QStringLiteral("Airports"));
    QLabel* storiesLabel = Behind(t.Add(Text("Number of Stories per Topic:"), 28, 108, 90, 9));
    stories_ = t.Add(Edit(), 126, 105, 20, 13);
    NameBy(storiesLabel, stories_);
    t.Add(new UpDownArrows(stories_, QStringLiteral("Stories"), [this](int d) { return page_.StepStories(d); }), 145,
          106, 8, 11);
    fahrenheit_ = t.Add(new QRadioButton(QStringLiteral("F")), 164, 83, 17, 8);
    celsius_ = t.Add(new QRadioButton(QStringLiteral("C")), 183, 83, 17, 8);
    fahrenheit_->setAccessibleName(QStringLiteral("Fahrenheit"));
    celsius_->setAccessibleName(QStringLiteral("Celsius"));
    Behind(t.Add(Group("Stories"), 7, 97, 199, 25));
    for (auto [radio, id] : {std::pair{fahrenheit_, news_ids::Fahrenheit}, std::pair{celsius_, news_ids::Celsius}}) {
        radio->setFocusPolicy(Qt::ClickFocus);  // not tab stops
        connect(radio, &QRadioButton::clicked, this, [this, id = id] { page_.OnCommand(id); });
    }
    connect(airports_, &QLineEdit::textChanged, this, [this] { page_.OnCommand(news_ids::Airports); });
    connect(stories_, &QLineEdit::textChanged, this, [this](const QString& text) {
        page_.OnStoriesText(text.toStdString());
        page_.OnCommand(news_ids::Stories);
    });
    FitTexts(this);
    FollowReadingOrder(this);
}

void NewsPageWidget::Show(const NewsControls& c) {
    const QSignalBlocker blockers[] = {QSignalBlocker(airports_), QSignalBlocker(stories_)};
    weather_->setChecked(c.weather);
    (c.fahrenheit ? fahrenheit_ : celsius_)->setChecked(true);
    airports_->setText(FromStoredBytes(c.airports));
    stories_->setText(QString::fromStdString(c.storiesText));
    for (size_t i = 0; i < topics_.size(); ++i) topics_[i]->setChecked(c.topics[i]);
}

NewsControls NewsPageWidget::Read() const {
    NewsControls c;
    for (size_t i = 0; i < topics_.size(); ++i) c.topics[i] = topics_[i]->isChecked();
    c.weather = weather_->isChecked();
    c.fahrenheit = fahrenheit_->isChecked();
    c.airports = StoredBytes(airports_->text(), ' ');
    c.storiesText = stories_->text().toStdString();
    return c;
}

void NewsPageWidget::RepaintSwatch(int controlId) {
    // An id without a swatch has no effect. update() queues the painting, so several calls in a
    // row can end in one repaint.
    for (SwatchButton* s : swatches_) {
        if (s->Id() == controlId) s->update();
    }
}

StocksPageWidget::StocksPageWidget(const PageContext& c)
    : page_(c.store, c.live, c.state, c.host, c.sheet, dialogs_, *this) {
    UseDialogLook(this);
    DialogTemplate t(this, 209, 122);
    using namespace stocks_ids;
    symbol_ = t.Add(Edit(), 16, 18, 68, 12);
    symbol_->setAccessibleName(QStringLiteral("Symbol"));
    // Entries in the symbol string compare with letter case, so without capitals "ibm" and "IBM"
    // could both be added.
    TypeCapitals(symbol_);
    Behind(t.Add(Group("Symbol"), 9, 6, 192, 88));
    list_ = t.Add(new QListWidget, 108, 17, 74, 71);
    // addItem then puts each row in its sorted place, while the symbol string keeps the order of
    // adding: "MSFT+IBM" lists IBM first. Row numbers therefore say nothing about positions in the
    // string, and removal goes by text.
    list_->setSortingEnabled(true);
    list_->setAccessibleName(QStringLiteral("Stock Symbols"));
    auto* find = t.Add(new QPushButton(QStringLiteral("Find...")), 17, 72, 64, 15);
    auto* add = t.Add(new QPushButton(QStringLiteral("Add Symbol")), 17, 33, 64, 15);
    auto* remove = t.Add(new QPushButton(QStringLiteral("Remove Symbol")), 17, 52, 64, 15);
    Behind(t.Add(Sunken(Text("Symbols for Market Indices:  DOW (^DOW), S&P500 (^SPC), NASDAQ (^IXIC), AMEX (^XAM).",
                             true)),
                 9, 97, 192, 18));
    for (auto [button, id] : {std::pair{find, Find}, std::pair{add, Add}, std::pair{remove, Remove}}) {
        // In a dialog push buttons are auto-default unless told otherwise, and Enter could then
        // press one of these instead of the dialog's default button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, id = id] { page_.OnCommand(id); });
    }
    FitTexts(this);
    FollowReadingOrder(this);
}

// There is no check for duplicates here: StocksPage::Add looks the symbol up before it calls this.
void StocksPageWidget::AddRow(const std::string& symbol) { list_->addItem(FromStoredBytes(symbol)); }

void StocksPageWidget::DeleteSelectedRow() {
    // Deleting a QListWidgetItem also takes it out of the list. StocksPage::Remove has read the
    // row's text before this, and comes here only once RemoveEntry has succeeded.
    delete list_->currentItem();
    // The list makes the next row current and selected; a removal leaves no row chosen,
    // so a second click of Remove cannot take a symbol the user never picked.
    list_->clearSelection();
}

std::string StocksPageWidget::SymbolText() const { return StoredBytes(symbol_->text()); }

std::optional<std::string> StocksPageWidget::SelectedRow() const {
    QListWidgetItem* item = list_->currentItem();
    // Both tests count: after DeleteSelectedRow there can be a current item that is not selected,
    // and that must read as no choice.
    if (!item || !item->isSelected()) return std::nullopt;
    return StoredBytes(item->text());
}

PartnerPageWidget::PartnerPageWidget(const PageContext& c) : page_(c.state, c.host, c.sheet, *this) {
    UseDialogLook(this);
    DialogTemplate t(this, 212, 129);
    picture_ = t.Add(new ImageButton(LoadPaletteBitmap(140).bitmap, QStringLiteral("Fernhollow")), 7, 7, 60, 85);
    Behind(t.Add(Text("More than 100 add-in screen saver and wallpaper collections for your ticker are waiting at "
                      "the Fernhollow web site, each one with artwork by leading artists and photographers.",
                      true),
                 73, 7, 132, 53));
    Behind(t.Add(Text("Ten sampler screen savers are yours free, and Fernhollow gives its profits to a charity "
                      "that looks after wild places.",
                      true),
                 73, 60, 132, 35));
    auto* showMe = t.Add(new QPushButton(QStringLiteral("Show Me ")), 147, 108, 57, 14);
    showMe->setAutoDefault(false);
    Behind(t.Add(Text("Categories include: Space, Fantasy, Fine Art, Nature, Popular Art, Planes, Wheels, Comics "
                      "and Sports.",
                      true),
                 7, 98, 123, 24));
    connect(showMe, &QPushButton::clicked, this, [this] { page_.OnCommand(); });
    connect(picture_, &QAbstractButton::clicked, this, [this] { page_.OnCommand(); });
    // This sets the pace only; nothing ticks until StartGlobeTimer is called.
    timer_.setInterval(GlobeIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { page_.OnGlobeTimer(); });
    FitTexts(this);
}

void PartnerPageWidget::DrawGlobeFrame(int bitmapId) {
    // 31 by 31 of the 32 by 32 frame, over the picture's own globe.
    QImage frame = LoadPaletteBitmap(bitmapId).bitmap;
    // A frame that fails to load is skipped, and the picture is not redrawn.
    if (frame.isNull()) return;
    picture_->DrawOnceAt(QPoint(27, 57), frame.copy(0, 0, 31, 31));
}

// The banner and the texts are for show: no signal is connected, so page_ hears of no clicks.
MakerPageWidget::MakerPageWidget() {
    UseDialogLook(this);
    DialogTemplate t(this, 212, 129);
    t.Add(new ImageButton(LoadBanner(118, palette()), QStringLiteral("Kestrane")), 7, 7, 198, 23);
    Behind(t.Add(Text("Kestrane can customize this stock/news ticker for your company or organization, adding your "
                      "logo to the Windows 95 Task bar, and information from your server to the news feed.",
                      true),
                 7, 40, 198, 24));
    Behind(t.Add(Text("Kestrane also builds custom controls for intranets and the Internet with the platform's own "
                      "visual development tools.",
                      true),
                 7, 74, 198, 27));
    Behind(t.Add(Text("Write to us at info@kestrane.example"), 7, 111, 198, 9));
    FitTexts(this);
}

}  // namespace kestrane::prefs
