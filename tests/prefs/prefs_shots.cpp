// prefs-shots: opens the Preferences sheet by hand, or writes a picture of every page
// and of the About box. The settings come from the hive at $TICKER_REGISTRY, or a
// temporary one; the program's side is a recorder that prints each call.
//
//   prefs-shots            the sheet, then the About box, interactively
//   prefs-shots DIR        DIR/sheet-<tab>.png for each tab and DIR/about.png
#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "about_box.h"
#include "kestrane/prefs/preferences_sheet.h"
#include "preferences_dialog.h"
#include "prefs_fixture.h"

namespace {

using namespace kestrane;

struct PrintingHost : prefs::testing::RecordingHost {
    void Print() {
        for (const std::string& call : calls) std::printf("%s\n", call.c_str());
        calls.clear();
    }
};

int Shots(const QString& dir, const settings::SettingsStore& store, settings::LiveSettings& live,
          prefs::PreferencesState& state, PrintingHost& host) {
    QDir().mkpath(dir);
    prefs::PreferencesDialog sheet(nullptr, store, live, state, host);
    sheet.show();
    if (!QTest::qWaitForWindowExposed(&sheet)) return 1;
    for (int i = 0; i < sheet.Tabs()->count(); ++i) {
        sheet.Tabs()->setCurrentIndex(i);
        QTest::qWait(i == 3 ? 450 : 50);  // the partner page's globe turns a little
        sheet.grab().save(dir + "/sheet-" + sheet.Tabs()->tabText(i).toLower() + ".png");
    }
    prefs::AboutBox about(nullptr);
    about.show();
    if (!QTest::qWaitForWindowExposed(&about)) return 1;
    about.grab().save(dir + "/about.png");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    prefs::testing::TempDir dir;
    const char* hive = std::getenv("TICKER_REGISTRY");
    settings::SettingsContext opened = settings::OpenSettings(hive ? std::filesystem::path(hive)
                                                                   : dir.Path() / "registry.sqlite");
    settings::LiveSettings live;
    settings::LoadLiveSettings(opened.store, live);
    prefs::PreferencesState state;
    PrintingHost host;
    if (argc > 1) return Shots(QString::fromLocal8Bit(argv[1]), opened.store, live, state, host);
    prefs::RunPreferencesSheet(nullptr, opened.store, live, state, host);
    host.Print();
    prefs::RunAboutBox(nullptr);
    return 0;
}
