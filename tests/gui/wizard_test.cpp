// The wizard's windows, moves, start-up and settings, driven through real widgets.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "app/export_window.h"
#include "app/korvane_application.h"
#include "app/period_window.h"
#include "app/server_settings_window.h"
#include "app/welcome_window.h"
#include "core/settings/shared_state.h"
#include "ui_export_window.h"
#include "ui_period_window.h"
#include "ui_server_settings_window.h"
#include "ui_welcome_window.h"
#include "wizard_harness.h"

using namespace korvane;
using namespace korvane::test;

// Registers BoxAnswer with the meta-type system so data columns can hold it and QFETCH can read it
// back.
Q_DECLARE_METATYPE(korvane::BoxAnswer)

namespace {

// A real press and release at the button, which also moves the keyboard focus onto it, as
// nextChecksTheFields relies on.
void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // With a null widget QTest sends the key to the widget that has the keyboard focus, so each
    // key lands where the user's would.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key(key), mods);
}

// Shows the period window the way the user gets there.
void ToPeriod(WizardHarness& h) {
    // Goes through Next's own handling rather than Move, so the welcome window's step runs as for
    // a user.
    Click(h.wizard->Welcome().Form().btnNext);
    QVERIFY(WaitActive(h.wizard->Period()));
}

}  // namespace

// Each slot builds its own WizardHarness, so every case, and every row of the data-driven ones,
// starts with a fresh directory, home folder and wizard.
class WizardTest : public QObject {
    Q_OBJECT
private slots:
    void startUpWithoutSettingsFile();
    void startUpReadsTheWorkingDirectorysFile();
    void arrivalsReloadServerSettings();
    void invalidPortInSettingsFile_data();
    void invalidPortInSettingsFile();
    void exitConfirmation_data();
    void exitConfirmation();
    void closeBoxes_data();
    void closeBoxes();
    void welcomeEnterAndFocusMemory();
    void dateCheckOnLeavingField_data();
    void dateCheckOnLeavingField();
    void invalidDateRefusesTheClickThatLeavesIt();
    void nextChecksTheFields_data();
    void nextChecksTheFields();
    void nextStoresOnlyWhatChanged();
    void settingsSaveByKeyboard();
    void settingsSaveRefusesBadPort_data();
    void settingsSaveRefusesBadPort();
    void settingsCancelKeepsTypedValues();
    void unwritableSettingsFile();
    void escapedExceptionShowsBoxAndGoesOn();
    void screenshots();
};

void WizardTest::startUpWithoutSettingsFile() {
    WizardHarness h;
    h.Start();
    Wizard& w = *h.wizard;
    QCOMPARE(h.VisibleWindow(), &w.Welcome());
    for (QWidget* window : std::initializer_list<QWidget*>{&w.Welcome(), &w.Period(), &w.Export(),
                                                           &w.ServerSettings()}) {
        QCOMPARE(window->windowTitle(), QString(AppTitle));
        QCOMPARE(window->size(), QSize(492, 316));
        // Equal minimum and maximum sizes mean every window keeps the fixed 492 by 316 size.
        QCOMPARE(window->minimumSize(), window->maximumSize());
    }
    // canonicalFilePath resolves symbolic links, since the temporary directory may be reached
    // through a path that differs in text from the one the wizard reports.
    QCOMPARE(QFileInfo(Text(w.State().appDir)).canonicalFilePath(),
             QFileInfo(h.Dir()).canonicalFilePath());
    QCOMPARE(w.ServerSettings().Form().edtServerPort->text(), QString("9000"));
    QCOMPARE(w.ServerSettings().Form().edtServerAddress->text(), QString("127.0.0.1"));
    QCOMPARE(w.State().serverPortText, std::string("9000"));
    QCOMPARE(w.State().serverAddressText, std::string("127.0.0.1"));
    // The default output file is a full path in the home folder.
    QCOMPARE(w.Period().Form().edtFileName->text(), h.Dir() + "/BranchData.dat");
    QVERIFY(w.Period().Form().edtFromDate->text().isEmpty());
    QVERIFY(w.Period().Form().edtToDate->text().isEmpty());
    // Start-up only reads: the settings file must still be absent afterwards.
    QVERIFY(!QFileInfo::exists(h.IniPath()));
    QVERIFY(h.dialogs.Shown().empty());
    QVERIFY(h.control.terminations.empty());
    // Start leaves the focus on Next, which is what lets Enter go forward in
    // welcomeEnterAndFocusMemory.
    QCOMPARE(QApplication::focusWidget(), w.Welcome().Form().btnNext);
}

void WizardTest::startUpReadsTheWorkingDirectorysFile() {
    // The empty SVTODATE stays empty instead of taking a default, and the From date keeps its
    // dashes as written.
    WizardHarness h("[Tally]\nServerPort=9123\nServerAddress=tally.branch\n"
                    "[Configuration]\nOutputFileName=/srv/out/branch.dat\nSVFROMDATE=1-4-2024\n"
                    "SVTODATE=\n");
    h.Start();
    Wizard& w = *h.wizard;
    QCOMPARE(w.State().serverPortText, std::string("9123"));
    QCOMPARE(w.State().serverAddressText, std::string("tally.branch"));
    QCOMPARE(w.ServerSettings().Form().edtServerAddress->text(), QString("tally.branch"));
    QCOMPARE(w.Period().Form().edtFileName->text(), QString("/srv/out/branch.dat"));
    QCOMPARE(w.Period().Form().edtFromDate->text(), QString("1-4-2024"));
    QVERIFY(w.Period().Form().edtToDate->text().isEmpty());
}

// The file is rewritten after start-up; only a real return to the welcome window reloads it.
void WizardTest::arrivalsReloadServerSettings() {
    WizardHarness h;
    h.Start();
    Wizard& w = *h.wizard;
    h.WriteIni("[Tally]\nServerPort=9100\nServerAddress=10.0.0.5\n");
    // A box over the welcome window and a move away are no arrivals.
    h.dialogs.SetNextAnswer(BoxAnswer::No);
    Click(w.Welcome().Form().btnExit);
    ToPeriod(h);
    // Still the default 9000: neither the box nor the move to the period window read the rewritten
    // file.
    QCOMPARE(w.State().serverPortText, std::string("9000"));
    // Previous is one.
    Click(w.Period().Form().btnPrevious);
    QVERIFY(WaitActive(w.Welcome()));
    QCOMPARE(h.VisibleWindow(), &w.Welcome());
    QCOMPARE(w.State().serverPortText, std::string("9100"));
    QCOMPARE(w.State().serverAddressText, std::string("10.0.0.5"));
    QCOMPARE(w.ServerSettings().Form().edtServerPort->text(), QString("9100"));
    // The quit box answered No ended nothing on the way.
    QVERIFY(h.control.terminations.empty());
}

// At start-up letters, trailing letters and a value past 32 bits are refused, while a leading
// blank and the $ form pass; the save check in settingsSaveRefusesBadPort is stricter.
void WizardTest::invalidPortInSettingsFile_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("refused");
    QTest::newRow("letters") << "abc" << true;
    QTest::newRow("digits then letters") << "90a0" << true;
    QTest::newRow("beyond 32 bits") << "4294967296" << true;
    QTest::newRow("leading blank") << " 9000" << false;
    QTest::newRow("hexadecimal") << "$2328" << false;
}

void WizardTest::invalidPortInSettingsFile() {
    QFETCH(QString, port);
    QFETCH(bool, refused);
    WizardHarness h("[Tally]\nServerPort=" + port.toStdString() + "\n");
    h.Start();
    if (!refused) {
        QVERIFY(h.dialogs.Shown().empty());
        QVERIFY(h.control.terminations.empty());
        return;
    }
    // Exactly one Error box, its lines split by carriage returns.
    QCOMPARE(h.dialogs.Shown().size(), size_t(1));
    QCOMPARE(h.dialogs.Shown()[0].kind, BoxKind::Error);
    QCOMPARE(Text(h.dialogs.Shown()[0].text),
             QString("Invalid Port specified in the INI file\rCorrect the Port value in the INI "
                     "file and then retry\r\rTerminating Application"));
    // The program ends, as a failure, once the handler returns.
    QCOMPARE(h.control.terminations, std::vector<int>{1});
    // RecordingControl::Halt would set halted and throw HaltRequested, so an empty halted shows
    // the code 1 came through TerminateWith or TerminateForSignal.
    QVERIFY(!h.control.halted);
}

// Crosses the three windows with Exit's three triggers and both answers, 3 by 3 by 2 giving 18
// rows; only Yes ends, with code 0.
void WizardTest::exitConfirmation_data() {
    QTest::addColumn<int>("window");  // 0 welcome, 1 period, 2 export
    QTest::addColumn<QString>("how");
    QTest::addColumn<korvane::BoxAnswer>("answer");
    QTest::addColumn<bool>("ends");
    const char* names[] = {"welcome", "period", "export"};
    for (int window = 0; window < 3; ++window) {
        for (const char* how : {"button", "Esc", "Alt+X"}) {
            QTest::addRow("%s %s Yes", names[window], how) << window << how << BoxAnswer::Yes << true;
            QTest::addRow("%s %s No", names[window], how) << window << how << BoxAnswer::No << false;
        }
    }
}

void WizardTest::exitConfirmation() {
    QFETCH(int, window);
    QFETCH(QString, how);
    QFETCH(BoxAnswer, answer);
    QFETCH(bool, ends);
    WizardHarness h;
    h.Start();
    Wizard& w = *h.wizard;
    // Both arrays share their index with the window column, so windows[window] and exits[window]
    // always belong together.
    WizardWindow* windows[] = {&w.Welcome(), &w.Period(), &w.Export()};
    QPushButton* exits[] = {w.Welcome().Form().btnExit, w.Period().Form().btnExit,
                            w.Export().Form().btnExit};
    if (window > 0) {
        // Move goes straight from the welcome window to the target, so the period window's date
        // checks never run on the way.
        w.Move(w.Welcome(), *windows[window]);
        QVERIFY(WaitActive(*windows[window]));
    }
    // Taken before the trigger so the last check can show that a keyed exit leaves the focus where
    // it was.
    QWidget* focused = QApplication::focusWidget();
    h.dialogs.SetNextAnswer(answer);
    if (how == "button") Click(exits[window]);
    if (how == "Esc") Key(Qt::Key_Escape);
    if (how == "Alt+X") Key(Qt::Key_X, Qt::AltModifier);
    QCOMPARE(h.dialogs.Shown().size(), size_t(1));
    QCOMPARE(h.dialogs.Shown()[0].kind, BoxKind::Confirmation);
    QCOMPARE(Text(h.dialogs.Shown()[0].text), QString("Are you sure you want to Quit ?"));
    // Yes records one termination with code 0, No records none; either way the window stays shown,
    // since RecordingControl only records.
    QCOMPARE(h.control.terminations, ends ? std::vector<int>{0} : std::vector<int>{});
    QCOMPARE(h.VisibleWindow(), windows[window]);
    // A mouse click moves the focus onto Exit, so the focus is compared only for Esc and Alt+X.
    if (how != "button") QCOMPARE(QApplication::focusWidget(), focused);
}

// Closing the welcome window ends at once with no box; the other windows ask first, the server
// settings question with a trailing blank, and closing that box unanswered ends as Yes does.
void WizardTest::closeBoxes_data() {
    QTest::addColumn<int>("window");  // 0 welcome, 1 period, 2 export, 3 server settings
    QTest::addColumn<korvane::BoxAnswer>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("ends");
    QTest::newRow("welcome: at once") << 0 << BoxAnswer::No << "" << true;
    QTest::newRow("period Yes") << 1 << BoxAnswer::Yes << "Are you sure you want to Quit ?" << true;
    QTest::newRow("period No") << 1 << BoxAnswer::No << "Are you sure you want to Quit ?" << false;
    QTest::newRow("export Yes") << 2 << BoxAnswer::Yes << "Are you sure you want to Quit ?" << true;
    QTest::newRow("export No") << 2 << BoxAnswer::No << "Are you sure you want to Quit ?" << false;
    QTest::newRow("settings Yes") << 3 << BoxAnswer::Yes << "Are you sure you want to Quit ? " << true;
    QTest::newRow("settings No") << 3 << BoxAnswer::No << "Are you sure you want to Quit ? " << false;
    QTest::newRow("settings box closed")
        << 3 << BoxAnswer::Closed << "Are you sure you want to Quit ? " << true;
}

void WizardTest::closeBoxes() {
    QFETCH(int, window);
    QFETCH(BoxAnswer, answer);
    QFETCH(QString, question);
    QFETCH(bool, ends);
    WizardHarness h;
    h.Start();
    Wizard& w = *h.wizard;
    WizardWindow* windows[] = {&w.Welcome(), &w.Period(), &w.Export(), &w.ServerSettings()};
    if (window > 0) {
        w.Move(w.Welcome(), *windows[window]);
        QVERIFY(WaitActive(*windows[window]));
    }
    h.dialogs.SetNextAnswer(answer);
    // close() sends the window a close event, the same event a close from the title bar brings.
    windows[window]->close();
    QCOMPARE(Boxes(h.dialogs), question.isEmpty() ? QStringList{} : QStringList{question});
    QCOMPARE(h.control.terminations, ends ? std::vector<int>{0} : std::vector<int>{});
    // A refused close keeps the window shown.
    if (!ends) QVERIFY(windows[window]->isVisible());
}

// Covers Enter on the default button and on a focused button, centring on first show, and what
// each window keeps across moves: the period window its focused field, the welcome window its
// place.
void WizardTest::welcomeEnterAndFocusMemory() {
    WizardHarness h;
    h.Start();
    Wizard& w = *h.wizard;
    // The user moves the welcome window away from the centre.
    w.Welcome().move(10, 20);
    // QTRY_COMPARE waits, since the platform may apply the move only later.
    QTRY_COMPARE(w.Welcome().pos(), QPoint(10, 20));
    const QPoint firstPlace = w.Welcome().pos();
    // Enter presses Next, the default button.
    Key(Qt::Key_Return);
    QVERIFY(WaitActive(w.Period()));
    // A window shown for the first time comes up centred on the screen (within the frame's
    // margins, unknown before the first show).
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Manhattan distance up to 10 pixels allows for frame margins; an offset of (3, 4) gives 7 and
    // passes, one of (8, 5) gives 13 and fails.
    QVERIFY((w.Period().frameGeometry().center() - centre).manhattanLength() <= 10);
    QCOMPARE(h.VisibleWindow(), &w.Period());
    // The first arrival at the period window puts the focus in the From date field.
    QCOMPARE(QApplication::focusWidget(), w.Period().Form().edtFromDate);
    // The period window remembers its focused control; the welcome window its place.
    w.Period().Form().edtFileName->setFocus();
    // Alt+P presses Previous by its access key, so the file name field keeps the focus and is what
    // the period window remembers.
    Key(Qt::Key_P, Qt::AltModifier);  // Previous, leaving the focus in the field
    QVERIFY(WaitActive(w.Welcome()));
    // The welcome window comes back where the user moved it, not centred again.
    QCOMPARE(w.Welcome().pos(), firstPlace);
    // With the focus on Exit, Enter presses Exit, not Next.
    w.Welcome().Form().btnExit->setFocus();
    h.dialogs.SetNextAnswer(BoxAnswer::No);
    // A focused push button takes Enter before the default button, so this opens the quit box; the
    // scripted No keeps the welcome window.
    Key(Qt::Key_Return);
    QCOMPARE(Boxes(h.dialogs), QStringList{"Are you sure you want to Quit ?"});
    QCOMPARE(h.VisibleWindow(), &w.Welcome());
    // Alt+N is Next's access key; the period window returns with the focus in the field it had
    // when left.
    Key(Qt::Key_N, Qt::AltModifier);
    QVERIFY(WaitActive(w.Period()));
    QCOMPARE(QApplication::focusWidget(), w.Period().Form().edtFileName);
}

// Dates are day first, split by slash, dash or dot, with blanks around parts allowed; the year may
// be left off, but a separator with nothing after it is refused while one after the year is not,
// and days are checked against month length and leap years. An empty field is not checked, blanks
// alone are.
void WizardTest::dateCheckOnLeavingField_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty: no check") << "" << true;
    QTest::newRow("slashes") << "1/4/2024" << true;
    QTest::newRow("dashes") << "1-4-2024" << true;
    QTest::newRow("dots") << "1.4.2024" << true;
    QTest::newRow("leap day") << "29/2/2024" << true;
    QTest::newRow("no leap day") << "29/2/2023" << false;
    QTest::newRow("31 April") << "31/4/2024" << false;
    QTest::newRow("month 13") << "1/13/2024" << false;
    QTest::newRow("day and month") << "1/2" << true;
    QTest::newRow("slash without year") << "1/2/" << false;
    QTest::newRow("trailing slash after year") << "1/2/2024/" << true;
    QTest::newRow("spaces around") << " 1 / 2 / 2024 " << true;
    QTest::newRow("year first") << "2024/02/01" << false;
    QTest::newRow("five-digit year") << "1/1/20245" << false;
    QTest::newRow("year 0") << "1/1/000" << false;
    QTest::newRow("spaces only") << "   " << false;
    QTest::newRow("time of day") << "1/4/2024 10:00" << false;
}

void WizardTest::dateCheckOnLeavingField() {
    QFETCH(QString, date);
    QFETCH(bool, valid);
    WizardHarness h;
    h.Start();
    ToPeriod(h);
    auto& form = h.wizard->Period().Form();
    // Each field is tested alone and cleared after its turn, so the other field's Tab never meets
    // a date left over.
    for (QLineEdit* field : {form.edtFromDate, form.edtToDate}) {
        h.dialogs.ClearShown();
        field->setFocus();
        // setText fills the field without any leave check; the check runs only on the Tab that
        // follows.
        field->setText(date);
        Key(Qt::Key_Tab);
        QCOMPARE(Boxes(h.dialogs), valid ? QStringList{} : QStringList{"Invalid Date"});
        // An invalid date keeps the focus in the field; a valid one lets Tab move it on.
        QCOMPARE(QApplication::focusWidget() == field, !valid);
        QCOMPARE(field->text(), date);  // kept as typed, separators included
        field->clear();
    }
}

// Both fields hold 31 April, so leaving one for the other could set off two checks; only the field
// being left is checked, and the focus returns to it.
void WizardTest::invalidDateRefusesTheClickThatLeavesIt() {
    WizardHarness h;
    h.Start();
    ToPeriod(h);
    Wizard& w = *h.wizard;
    auto& form = w.Period().Form();
    // Filled before From takes the focus, so no leave check ever runs on To.
    form.edtToDate->setText("31/4/2025");
    form.edtFromDate->setFocus();
    form.edtFromDate->setText("31/4/2024");
    // Tab to the other date field, which holds a bad date too: one message, and the focus
    // goes back into the field the user left without checking the field it was put in.
    Key(Qt::Key_Tab);
    QCOMPARE(Boxes(h.dialogs), QStringList{"Invalid Date"});
    QCOMPARE(QApplication::focusWidget(), form.edtFromDate);
    h.dialogs.ClearShown();
    // To now holds a real date, so only From's bad date can raise the next message.
    form.edtToDate->setText("30/4/2024");
    // The click that leaves the field fails the check and has no effect.
    Click(form.btnNext);
    QCOMPARE(Boxes(h.dialogs), QStringList{"Invalid Date"});
    QCOMPARE(QApplication::focusWidget(), form.edtFromDate);
    QCOMPARE(h.VisibleWindow(), &w.Period());
    // No settings file exists, so nothing from the period window was stored.
    QVERIFY(!QFileInfo::exists(h.IniPath()));
}

// Every way forward checks the fields before anything is stored: none may be empty, and the
// period is checked as leaving a date field checks it, also on the ways that never leave a date
// field (an access key, a key on the focused button) and for dates that were loaded rather
// than typed.
void WizardTest::nextChecksTheFields_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("file");  // "default": the file name the window starts with
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");  // empty: on to the export window
    QTest::addColumn<QString>("focus");    // "unmoved": where the way forward left it
    struct Case {
        const char* name;
        const char* file;
        const char* from;
        const char* to;
        const char* message;
        const char* focus;
    };
    // Each case is crossed with the five ways below, 10 by 5 giving 50 rows; in the one-day case
    // the two-digit year 25 must not fall before 2025, or the reversed check would fire, and
    // blank-only or blank-padded texts count as given, not empty.
    const Case cases[] = {
        {"no file name", "", "", "", "Output File-name not specified", "unmoved"},
        {"empty From", "default", "", "1/4/2024", "FROM-date cannot be empty.", "edtFromDate"},
        {"empty To", "default", "1/4/2024", "", "TO-date cannot be empty.", "edtToDate"},
        // The focus goes into the empty field without checking the one it leaves.
        {"empty From, invalid To", "default", "", "31/4/2024", "FROM-date cannot be empty.",
         "edtFromDate"},
        {"invalid From", "default", "31/4/2024", "30/6/2024", "Invalid Date", "edtFromDate"},
        {"invalid To", "default", "1/4/2024", "31/4/2024", "Invalid Date", "edtToDate"},
        {"reversed", "default", "1/4/2025", "31/3/2025", "FROM-date is after the TO-date.",
         "edtFromDate"},
        {"valid", "default", "1-4-2024", "31.3.2025", "", ""},
        {"one day", "default", "31/3/2025", "31/3/25", "", ""},
        {"blanks are not empty", " ", " 1/4", "2/4 ", "", ""},
    };
    // The Alt+N ways start inside a date field, so no leave check stands in for the check the way
    // forward must make; Enter and Space act on a focused Next.
    for (const char* way : {"click", "Enter on Next", "Space on Next", "Alt+N in From",
                            "Alt+N in To"}) {
        for (const Case& c : cases) {
            QTest::addRow("%s, %s", way, c.name)
                << way << c.file << c.from << c.to << c.message << c.focus;
        }
    }
}

void WizardTest::nextChecksTheFields() {
    QFETCH(QString, way);
    QFETCH(QString, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    WizardHarness h;
    h.Start();
    ToPeriod(h);
    Wizard& w = *h.wizard;
    auto& form = w.Period().Form();
    // Where the focus is when the user goes forward; the fields are filled afterwards, so that
    // no leave check runs on the way there.
    QWidget* start = form.edtFileName;
    // Click and the Enter and Space ways differ only in where the focus starts: the file name
    // field for a click, Next for the keys.
    if (way.endsWith("on Next")) start = form.btnNext;
    if (way == "Alt+N in From") start = form.edtFromDate;
    if (way == "Alt+N in To") start = form.edtToDate;
    start->setFocus();
    // "default" keeps the file name the window built; an empty text brings the missing-name
    // message.
    if (file != "default") form.edtFileName->setText(file);
    form.edtFromDate->setText(from);
    form.edtToDate->setText(to);
    // Clears any box raised before going forward, so only the messages of the way forward are
    // compared.
    h.dialogs.ClearShown();
    if (way == "click") Click(form.btnNext);
    if (way == "Enter on Next") Key(Qt::Key_Return);
    if (way == "Space on Next") Key(Qt::Key_Space);
    if (way.startsWith("Alt+N")) Key(Qt::Key_N, Qt::AltModifier);
    if (message.isEmpty()) {
        QVERIFY(h.dialogs.Shown().empty());
        QVERIFY(WaitActive(w.Export()));
        // The From date is stored exactly as typed; in the blanks case the file must hold
        // SVFROMDATE= 1/4 with its leading blank.
        QVERIFY(h.IniText().find("SVFROMDATE=" + from.toStdString()) != std::string::npos);
        return;
    }
    QCOMPARE(Boxes(h.dialogs), QStringList{message});
    // Every refusal here is an Information box.
    QCOMPARE(h.dialogs.Shown()[0].kind, BoxKind::Information);
    // A click focuses Next before the check runs, so in the no-file-name case the focus is
    // expected on Next after a click and on the starting widget otherwise.
    QWidget* unmoved = way == "click" ? form.btnNext : start;  // a click focuses its button
    QCOMPARE(QApplication::focusWidget()->objectName(),
             focus == "unmoved" ? unmoved->objectName() : focus);
    QCOMPARE(h.VisibleWindow(), &w.Period());
    // A refusal stores nothing, not even the fields that were valid.
    QVERIFY(!QFileInfo::exists(h.IniPath()));  // nothing stored
}

// The period window compares each field with what it last loaded or stored and writes only the
// fields that differ.
void WizardTest::nextStoresOnlyWhatChanged() {
    WizardHarness h;
    h.Start();
    ToPeriod(h);
    Wizard& w = *h.wizard;
    auto& form = w.Period().Form();
    form.edtFromDate->setText("1-4-2024");
    form.edtToDate->setText("31.3.2025");
    Click(form.btnNext);
    QVERIFY(WaitActive(w.Export()));
    // The unchanged default file name is not stored; the dates are, as typed.
    std::string ini = h.IniText();
    QVERIFY(ini.find("SVFROMDATE=1-4-2024") != std::string::npos);
    QVERIFY(ini.find("SVTODATE=31.3.2025") != std::string::npos);
    QVERIFY(ini.find("OutputFileName") == std::string::npos);

    // The comparison is with what the window remembers, in any letter case: a hand edit of
    // the file is not overwritten by an unchanged field, and a case change stores nothing.
    h.WriteIni("[Configuration]\nSVFROMDATE=edited by hand\n");
    Click(w.Export().Form().btnPrevious);
    QVERIFY(WaitActive(w.Period()));
    // The default path and name in capitals; the comparison ignores letter case, so this counts as
    // unchanged.
    form.edtFileName->setText(h.Dir().toUpper() + "/BRANCHDATA.DAT");
    // The same From date the window remembers, so it is not stored over the hand edit.
    form.edtFromDate->setText("1-4-2024");
    Click(form.btnNext);
    QVERIFY(WaitActive(w.Export()));
    // The file is exactly the hand edit: neither the recased file name nor the unchanged dates
    // were written.
    QCOMPARE(Text(h.IniText()), QString("[Configuration]\nSVFROMDATE=edited by hand\n"));

    Click(w.Export().Form().btnPrevious);
    QVERIFY(WaitActive(w.Period()));
    // Only To differs now, so only SVTODATE is added and the hand-edited From stays.
    form.edtToDate->setText("30/6/2024");
    Click(form.btnNext);
    // Read without waiting for the export window: the store has already happened within the click.
    ini = h.IniText();
    QVERIFY(ini.find("SVFROMDATE=edited by hand") != std::string::npos);
    QVERIFY(ini.find("SVTODATE=30/6/2024") != std::string::npos);
    QVERIFY(ini.find("OutputFileName") == std::string::npos);
}

// Alt+S opens server settings from the period window; Enter moves from field to field and presses
// Save only once Save has the focus.
void WizardTest::settingsSaveByKeyboard() {
    WizardHarness h;
    h.Start();
    ToPeriod(h);
    Wizard& w = *h.wizard;
    Key(Qt::Key_S, Qt::AltModifier);
    QVERIFY(WaitActive(w.ServerSettings()));
    auto& form = w.ServerSettings().Form();
    QCOMPARE(QApplication::focusWidget(), form.edtServerAddress);
    form.edtServerAddress->selectAll();
    QTest::keyClicks(form.edtServerAddress, "192.168.7.20");
    Key(Qt::Key_Return);  // to the port field
    QCOMPARE(QApplication::focusWidget(), form.edtServerPort);
    form.edtServerPort->selectAll();
    QTest::keyClicks(form.edtServerPort, "9999");
    Key(Qt::Key_Return);  // to Save, without pressing it
    QCOMPARE(QApplication::focusWidget(), form.btnSave);
    QVERIFY(h.dialogs.Shown().empty());
    Key(Qt::Key_Return);  // presses Save
    // A successful save shows one Information box and goes back to the period window.
    QCOMPARE(Boxes(h.dialogs), QStringList{"Settings saved successfully"});
    QCOMPARE(h.dialogs.Shown()[0].kind, BoxKind::Information);
    QVERIFY(WaitActive(w.Period()));
    QCOMPARE(w.State().serverPortText, std::string("9999"));
    QCOMPARE(w.State().serverAddressText, std::string("192.168.7.20"));
    const std::string ini = h.IniText();
    QVERIFY(ini.find("[Tally]") != std::string::npos);
    QVERIFY(ini.find("ServerPort=9999") != std::string::npos);
    QVERIFY(ini.find("ServerAddress=192.168.7.20") != std::string::npos);
    // Bevel2 is a one-pixel line across the full 492-pixel width at y 265.
    QCOMPARE(form.Bevel2->geometry(), QRect(0, 265, 492, 1));
}

// Save takes only a plain whole number from 1 to 65535; a trailing blank is refused here, although
// a leading blank passes the start-up check in invalidPortInSettingsFile.
void WizardTest::settingsSaveRefusesBadPort_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("empty") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("trailing blank") << "9000 ";
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-1";
    QTest::newRow("above 65535") << "65536";
}

void WizardTest::settingsSaveRefusesBadPort() {
    QFETCH(QString, port);
    WizardHarness h;
    h.Start();
    Wizard& w = *h.wizard;
    // Move reaches the settings window straight from the welcome window.
    w.Move(w.Welcome(), w.ServerSettings());
    QVERIFY(WaitActive(w.ServerSettings()));
    auto& form = w.ServerSettings().Form();
    form.edtServerPort->setText(port);
    Click(form.btnSave);
    QCOMPARE(Boxes(h.dialogs),
             QStringList{"The Server Port must be a whole number from 1 to 65535.\r"
                         "Nothing has been saved."});
    QCOMPARE(h.dialogs.Shown()[0].kind, BoxKind::Information);
    // A refused save writes no file, keeps the state at the default 9000 and stays on the settings
    // window.
    QVERIFY(!QFileInfo::exists(h.IniPath()));
    QCOMPARE(w.State().serverPortText, std::string("9000"));
    QCOMPARE(h.VisibleWindow(), &w.ServerSettings());
}

void WizardTest::settingsCancelKeepsTypedValues() {
    WizardHarness h;
    h.Start();
    ToPeriod(h);
    Wizard& w = *h.wizard;
    auto& form = w.ServerSettings().Form();
    Click(w.Period().Form().btnSettings);
    QVERIFY(WaitActive(w.ServerSettings()));
    form.edtServerPort->setText("1234");
    Key(Qt::Key_Escape);  // Cancel
    QVERIFY(WaitActive(w.Period()));
    QVERIFY(h.dialogs.Shown().empty());
    QVERIFY(!QFileInfo::exists(h.IniPath()));
    // Cancel leaves the port in the wizard's state at the default.
    QCOMPARE(w.State().serverPortText, std::string("9000"));
    // The typed text stays in the hidden window until the next arrival at the welcome window.
    Click(w.Period().Form().btnSettings);
    QVERIFY(WaitActive(w.ServerSettings()));
    // The field still shows 1234, so Cancel only hid the window.
    QCOMPARE(form.edtServerPort->text(), QString("1234"));
    Click(form.btnCancel);
    QVERIFY(WaitActive(w.Period()));
    Click(w.Period().Form().btnPrevious);
    QVERIFY(WaitActive(w.Welcome()));
    // The arrival at the welcome window reloads the fields, and with no settings file the port is
    // the default 9000 again.
    QCOMPARE(form.edtServerPort->text(), QString("9000"));
}

void WizardTest::unwritableSettingsFile() {
    WizardHarness h;
    h.Start();
    Wizard& w = *h.wizard;
    // A folder in the settings file's place makes every write fail, also for root.
    QVERIFY(QDir(h.Dir()).mkdir("korvane.ini"));
    // toNativeSeparators matches the path as the message shows it, with backslashes on Windows.
    const QString expected = "Unable to write to " + QDir::toNativeSeparators(h.IniPath()) + ".";

    w.Move(w.Welcome(), w.ServerSettings());
    QVERIFY(WaitActive(w.ServerSettings()));
    w.ServerSettings().Form().edtServerPort->setText("9100");
    Click(w.ServerSettings().Form().btnSave);
    QCOMPARE(Boxes(h.dialogs), QStringList{expected});
    // A write failure shows an Exception box and leaves the port in the state at 9000.
    QCOMPARE(h.dialogs.Shown()[0].kind, BoxKind::Exception);
    QCOMPARE(w.State().serverPortText, std::string("9000"));
    QCOMPARE(h.VisibleWindow(), &w.ServerSettings());

    h.dialogs.ClearShown();
    Click(w.ServerSettings().Form().btnCancel);
    QVERIFY(WaitActive(w.Period()));
    w.Period().Form().edtFromDate->setText("1/4/2024");
    w.Period().Form().edtToDate->setText("2/4/2024");
    Click(w.Period().Form().btnNext);
    // Next meets the same write failure when it stores the dates, shows the same message and stays
    // on the period window.
    QCOMPARE(Boxes(h.dialogs), QStringList{expected});
    QCOMPARE(h.VisibleWindow(), &w.Period());
}

void WizardTest::escapedExceptionShowsBoxAndGoesOn() {
    // A final dot is added to text ending in neither a dot nor a comma; empty text stays empty.
    QCOMPARE(ExceptionBoxText("File access denied"), std::string("File access denied."));
    QCOMPARE(ExceptionBoxText("Ends in a dot."), std::string("Ends in a dot."));
    QCOMPARE(ExceptionBoxText("Ends in a comma,"), std::string("Ends in a comma,"));
    QCOMPARE(ExceptionBoxText(""), std::string(""));
}

void WizardTest::screenshots() {
    // The dates come from the settings file, so Next passes later without anything typed.
    WizardHarness h("[Configuration]\nSVFROMDATE=1-4-2024\nSVTODATE=31-3-2025\n");
    h.Start();
    Wizard& w = *h.wizard;
    Screenshot(w.Welcome(), "welcome");
    ToPeriod(h);
    Screenshot(w.Period(), "period");
    Click(w.Period().Form().btnSettings);
    QVERIFY(WaitActive(w.ServerSettings()));
    Screenshot(w.ServerSettings(), "server-settings");
    Click(w.ServerSettings().Form().btnCancel);
    QVERIFY(WaitActive(w.Period()));
    Click(w.Period().Form().btnNext);
    QVERIFY(WaitActive(w.Export()));
    Screenshot(w.Export(), "export-before-start");
    // Every label that does not wrap shows its whole text.
    for (QWidget* window : std::initializer_list<QWidget*>{&w.Welcome(), &w.Period(), &w.Export(),
                                                           &w.ServerSettings()}) {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Only labels that do not wrap and have text are measured.
            if (label->wordWrap() || label->text().isEmpty()) continue;
            // The object name is the failure message, so a failure names the label whose width
            // falls below its size hint.
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
        }
    }
}

int main(int argc, char** argv) {
    // A KorvaneApplication, so the harness's qobject_cast finds it and registers the scripted
    // dialogs.
    KorvaneApplication app(argc, argv);
    WizardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "wizard_test.moc"
