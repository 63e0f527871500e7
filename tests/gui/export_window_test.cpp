// The export window against the stand-in Tally: the whole road of one export by keyboard and
// by mouse, the outcomes of an export and of Test Connection.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/export_window.h"
#include "app/korvane_application.h"
#include "app/period_window.h"
#include "app/server_settings_window.h"
#include "app/welcome_window.h"
#include "core/run/export_run.h"
#include "core/run/own_report_messages.h"
#include "core/run/run_messages.h"
#include "ui_export_window.h"
#include "ui_period_window.h"
#include "ui_server_settings_window.h"
#include "ui_welcome_window.h"
#include "wizard_harness.h"

using namespace korvane;
using namespace korvane::test;

Q_DECLARE_METATYPE(korvane::BoxAnswer)

namespace {

QStringList Lines(ExportWindow& window) {
    QStringList out;
    for (int i = 0; i < window.Form().ListBox1->count(); ++i)
        out << window.Form().ListBox1->item(i)->text();
    return out;
}

void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key(key), mods);
}
void Type(const QString& text) { QTest::keyClicks(static_cast<QWidget*>(nullptr), text); }

// Runs an action that may halt the program; gives the exit code of the halt.
template <class Action>
std::optional<int> HaltOf(Action action) {
    try {
        action();
    } catch (const HaltRequested& halt) {
        return halt.exitCode;
    }
    return std::nullopt;
}

std::string IniFor(const QString& port, const QString& address = "127.0.0.1") {
    return "[Tally]\nServerPort=" + port.toStdString() + "\nServerAddress=" + address.toStdString() +
           "\n";
}

// Straight to the export window with a period and an output file in the working directory.
void ToExport(WizardHarness& h, const QString& file = "out.dat") {
    Wizard& w = *h.wizard;
    w.Period().Form().edtFromDate->setText("1/4/2024");
    w.Period().Form().edtToDate->setText("31/3/2025");
    w.Period().Form().edtFileName->setText(file);
    Click(w.Welcome().Form().btnNext);
    QVERIFY(WaitActive(w.Period()));
    Click(w.Period().Form().btnNext);
    QVERIFY(WaitActive(w.Export()));
    h.dialogs.ClearShown();
}

const char* const NoCompanyQuestion =
    "No Company is open in Tally!!!\rAtleast one company must be open in Tally.\r\rYou must "
    "start Tally Software and open the\rCompany in which data is to be imported.\rWant to retry ?";
const char* const UnreachableQuestion =
    "Could not Connect to Tally.\r\rYou must start Tally Software and open the\rCompany in which "
    "data is to be imported.\rWant to retry ?";

// A file name as the system stores it: Windows drops the blanks and dots at the end of a name.
QString AsStored(QString name) {
#ifdef Q_OS_WIN
    while (name.endsWith(' ') || name.endsWith('.')) name.chop(1);
#endif
    return name;
}

// A port where nothing listens on this machine.
const QString ClosedPort = "1";

// The port of a stand-in Tally started with args, or a port where nothing listens when args is
// empty; an empty text when the stand-in did not start.
QString TallyPort(const QStringList& args, std::optional<StandIn>& tally) {
    if (args.isEmpty()) return ClosedPort;
    tally.emplace(args);
    return tally->Started() ? tally->Port() : QString();
}

}  // namespace

class ExportWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeRoadByKeyboard();
    void wholeRoadByMouse();
    void exportFailuresEndTheProgram_data();
    void exportFailuresEndTheProgram();
    void emptyAnswerWritesNothing();
    void missingAddonMessageWithWindowHidden();
    void ownReportsWhereTallyLacksTheAddon();
    void portThatIsNoNumber();
    void writeFailuresLeaveTheProgramRunning_data();
    void writeFailuresLeaveTheProgramRunning();
    void testConnection_data();
    void testConnection();
    void startStaysDisabledForGood();
    void windowPaintsAndAsksOnCloseWhileWaiting();
    void testConnectionPaintsAndAsksOnCloseWhileWaiting();
    void exitStopsStalledTransfer_data();
    void exitStopsStalledTransfer();
    void transferStatusAfterEveryEnd_data();
    void transferStatusAfterEveryEnd();
    void progressListShowsWholeLines();
};

void ExportWindowTest::initTestCase() {
#ifndef TALLY_STANDIN_PATH
    QSKIP(STANDIN_MISSING);
#endif
}

void ExportWindowTest::wholeRoadByKeyboard() {
    StandIn tally({"--vouchers", "7"});
    QVERIFY(tally.Started());
    WizardHarness h(IniFor(tally.Port()));
    h.Start();
    Wizard& w = *h.wizard;
    Key(Qt::Key_Return);  // Next, the default button
    QVERIFY(WaitActive(w.Period()));
    auto& period = w.Period().Form();
    QCOMPARE(QApplication::focusWidget(), period.edtFromDate);
    Type("1-4-2024");
    Key(Qt::Key_Return);  // Enter moves on as Tab
    QCOMPARE(QApplication::focusWidget(), period.edtToDate);
    Key(Qt::Key_Return, Qt::ShiftModifier);  // and back with Shift
    QCOMPARE(QApplication::focusWidget(), period.edtFromDate);
    Key(Qt::Key_Tab);
    Type("31.3.2025");
    Key(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), period.edtFileName);
    period.edtFileName->selectAll();
    Type("  branch.dat ");
    Key(Qt::Key_Return);  // to Next, without pressing it
    QCOMPARE(QApplication::focusWidget(), period.btnNext);
    QCOMPARE(h.VisibleWindow(), &w.Period());
    Key(Qt::Key_Return);  // presses Next
    QVERIFY(WaitActive(w.Export()));
    QCOMPARE(QApplication::focusWidget(), w.Export().Form().btnStart);
    Key(Qt::Key_Return);  // Start, the default button

    QVERIFY(h.dialogs.Shown().empty());
    // The engine may add a note on characters that the file's code page lacks before the
    // last line.
    const QStringList lines = Lines(w.Export());
    QVERIFY2(lines.size() == 4 || lines.size() == 5, qPrintable(lines.join('|')));
    QVERIFY(lines[0].startsWith("Process started at "));
    QCOMPARE(lines[1], QString("Retrieving data..."));
    // The file name trimmed and in capitals; the file itself under the name as typed.
    QCOMPARE(lines[2], QString("Number of Vouchers exported to file BRANCH.DAT... [7 nos]"));
    QVERIFY(lines.last().startsWith("Process completed at "));
    QVERIFY(QFileInfo(h.Dir() + "/" + AsStored("  branch.dat ")).size() > 2);
    QVERIFY(!w.Export().Form().btnStart->isEnabled());
    QVERIFY(!w.Export().Form().btnPrevious->isEnabled());
    QVERIFY(w.Export().Form().lblTransferStatus->text().startsWith("Received "));
    QVERIFY(!h.control.halted);
    Screenshot(w.Export(), "export-completed");
}

void ExportWindowTest::wholeRoadByMouse() {
    StandIn tally;
    QVERIFY(tally.Started());
    WizardHarness h;
    h.Start();
    Wizard& w = *h.wizard;
    Click(w.Welcome().Form().btnNext);
    QVERIFY(WaitActive(w.Period()));
    Click(w.Period().Form().btnSettings);
    QVERIFY(WaitActive(w.ServerSettings()));
    auto& settings = w.ServerSettings().Form();
    QTest::mouseClick(settings.edtServerPort, Qt::LeftButton);
    settings.edtServerPort->selectAll();
    Type(tally.Port());
    Click(settings.btnSave);
    QCOMPARE(Boxes(h.dialogs), QStringList{"Settings saved successfully"});
    QVERIFY(WaitActive(w.Period()));
    auto& period = w.Period().Form();
    QTest::mouseClick(period.edtFromDate, Qt::LeftButton);
    Type("1/4/2024");
    QTest::mouseClick(period.edtToDate, Qt::LeftButton);
    Type("31/3/2025");
    period.edtFileName->setText(h.Dir() + "/mouse.dat");
    Click(period.btnNext);
    QVERIFY(WaitActive(w.Export()));
    h.dialogs.ClearShown();
    Click(w.Export().Form().btnTestConnection);
    QCOMPARE(Boxes(h.dialogs), QStringList{"Tally is Running"});
    QCOMPARE(h.dialogs.Shown()[0].kind, BoxKind::Information);
    Click(w.Export().Form().btnStart);
    QVERIFY(Lines(w.Export()).last().startsWith("Process completed at "));
    QVERIFY(QFileInfo(h.Dir() + "/mouse.dat").size() > 2);
    // Previous is gone for good; Exit still asks.
    Click(w.Export().Form().btnPrevious);
    QCOMPARE(h.VisibleWindow(), &w.Export());
}

void ExportWindowTest::exportFailuresEndTheProgram_data() {
    QTest::addColumn<QStringList>("standInArgs");  // empty: no server at all
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    // The line that says where and why a connection failed, before the box; PORT: the port.
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("parseErr");
    const QString where = "127.0.0.1 port PORT: ";
    QTest::newRow("no company") << QStringList{"--fault", "no-company"} << "127.0.0.1"
                                << "Error:- Company not Open in Tally.\r" << "" << false;
    QTest::newRow("refused") << QStringList{} << "127.0.0.1" << "Tally is not Running"
                             << where + "connection refused \u2014 is Tally running, serving "
                                        "HTTP on this port?"
                             << false;
    QTest::newRow("unknown host") << QStringList{} << "no-tally-here.invalid"
                                  << "Tally is not Running"
                                  << "no-tally-here.invalid: the name is not known" << false;
    QTest::newRow("reset") << QStringList{"--fault", "reset"} << "127.0.0.1"
                           << "Tally is not Running"
                           << where + "the connection was reset after " << false;
    QTest::newRow("HTTP status")
        << QStringList{"--fault", "http-500"} << "127.0.0.1" << "Tally is not Running"
        << where + "HTTP status 500 Internal Server Error \u2014 not an answer from Tally"
        << false;
    QTest::newRow("malformed answer") << QStringList{"--fault", "malformed"} << "127.0.0.1"
                                      << "XML Parse Error." << "" << true;
}

void ExportWindowTest::exportFailuresEndTheProgram() {
    QFETCH(QStringList, standInArgs);
    QFETCH(QString, address);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(bool, parseErr);
    std::optional<StandIn> tally;
    const QString port = TallyPort(standInArgs, tally);
    QVERIFY(!port.isEmpty());
    detail.replace("PORT", port);
    WizardHarness h(IniFor(port, address));
    h.Start();
    ToExport(h, h.Dir() + "/out.dat");
    ExportWindow& window = h.wizard->Export();
    QStringList linesUnderTheBox;
    h.dialogs.onShown = [&](const ShownBox&) {
        linesUnderTheBox = Lines(window);
        if (!detail.isEmpty())
            Screenshot(window, "export-failed-" + QString(QTest::currentDataTag()).replace(' ', '-'));
    };
    const auto halt = HaltOf([&] { Click(window.Form().btnStart); });
    // One message, then the process ends as a failure; no file and no further line.
    QCOMPARE(halt, std::optional<int>(1));
    QCOMPARE(h.dialogs.Shown().size(), size_t(1));
    QCOMPARE(h.dialogs.Shown()[0].kind, BoxKind::Information);
    QVERIFY(Text(h.dialogs.Shown()[0].text).startsWith(message));
    // After a failed connection the list says where and why before the box appears.
    QCOMPARE(linesUnderTheBox, Lines(window));
    QCOMPARE(Lines(window).size(), detail.isEmpty() ? 2 : 3);
    if (!detail.isEmpty()) {
        const QString line = Lines(window).last();
        QVERIFY2(detail.endsWith(' ') ? line.startsWith(detail) : line == detail,
                 qPrintable(line));
        // The whole line can be read without scrolling.
        QListWidget& list = *window.Form().ListBox1;
        QVERIFY2(list.fontMetrics().horizontalAdvance(line) < list.viewport()->width(),
                 qPrintable(line));
    }
    QVERIFY(!QFileInfo::exists(h.Dir() + "/out.dat"));
    QCOMPARE(QFileInfo::exists(h.Dir() + "/Parse.err"), parseErr);
}

void ExportWindowTest::emptyAnswerWritesNothing() {
    StandIn tally({"--fault", "empty"});
    QVERIFY(tally.Started());
    WizardHarness h(IniFor(tally.Port()));
    h.Start();
    ToExport(h);
    Click(h.wizard->Export().Form().btnStart);
    const QStringList lines = Lines(h.wizard->Export());
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[2], QString("No data retrieved from the Tally Company."));
    QVERIFY(h.dialogs.Shown().empty());
    QVERIFY(!QFileInfo::exists(h.Dir() + "/out.dat"));
    QVERIFY(!h.control.halted);
}

void ExportWindowTest::missingAddonMessageWithWindowHidden() {
    StandIn tally({"--fault", "no-addon"});
    QVERIFY(tally.Started());
    WizardHarness h(IniFor(tally.Port()) + "ExportSource=addon\n");
    h.Start();
    ToExport(h);
    bool hiddenMeanwhile = false;
    qsizetype linesMeanwhile = -1;
    h.dialogs.onShown = [&](const ShownBox&) {
        hiddenMeanwhile = !h.wizard->Export().isVisible();
        linesMeanwhile = Lines(h.wizard->Export()).size();
    };
    Click(h.wizard->Export().Form().btnStart);
    QCOMPARE(h.dialogs.Shown().size(), size_t(1));
    QVERIFY(Text(h.dialogs.Shown()[0].text)
                .startsWith("It appears that the KORVANE TCP is not loaded."));
    QVERIFY(hiddenMeanwhile);
    QVERIFY(h.wizard->Export().isVisible());
    QVERIFY(!h.control.halted);
    // After the message no file, and a last line that says so.
    QCOMPARE(linesMeanwhile, qsizetype(2));
    QStringList expected = Lines(h.wizard->Export()).mid(0, 2);
    expected << QString(NothingWrittenLine);
    QCOMPARE(Lines(h.wizard->Export()), expected);
    QVERIFY(!QFileInfo::exists(h.Dir() + "/out.dat"));
}

// By default a Tally without the report TallyToTally is asked through its own reports, month
// by month, each month a line of the progress list; no message box.
void ExportWindowTest::ownReportsWhereTallyLacksTheAddon() {
    StandIn tally({"--fault", "no-addon"});
    QVERIFY(tally.Started());
    WizardHarness h(IniFor(tally.Port()));
    h.Start();
    ToExport(h);
    Click(h.wizard->Export().Form().btnStart);
    const QStringList lines = Lines(h.wizard->Export());
    QVERIFY2(lines.size() == 20, qPrintable(lines.join("\n")));
    QCOMPARE(lines[2], QString(AskingOwnReportsLine));
    QCOMPARE(lines[3], QString("Masters: 49"));
    QCOMPARE(lines[5], QString("April 2024: 3 vouchers"));
    QCOMPARE(lines[16], QString("March 2025: 2 vouchers"));
    QVERIFY(lines[17].endsWith("[25 nos]"));
    QVERIFY(h.dialogs.Shown().empty());
    QVERIFY(QFileInfo::exists(h.Dir() + "/out.dat"));
    QVERIFY(!h.control.halted);
}

void ExportWindowTest::portThatIsNoNumber() {
    WizardHarness h;
    h.Start();
    ToExport(h);
    // A port that only a hand-edited setting or an older version could leave in the state.
    h.wizard->State().serverPortText = "abc";
    Click(h.wizard->Export().Form().btnStart);
    QCOMPARE(Boxes(h.dialogs), QStringList{"'abc' is not a valid integer value."});
    QCOMPARE(h.dialogs.Shown()[0].kind, BoxKind::Exception);
    QCOMPARE(Lines(h.wizard->Export()).size(), 2);
    QVERIFY(!h.wizard->Export().Form().btnStart->isEnabled());
    QVERIFY(!h.control.halted);
    // The same error from Test Connection leaves the window as it was.
    h.dialogs.ClearShown();
    Click(h.wizard->Export().Form().btnTestConnection);
    QCOMPARE(Boxes(h.dialogs), QStringList{"'abc' is not a valid integer value."});
    QCOMPARE(h.VisibleWindow(), &h.wizard->Export());
}

void ExportWindowTest::writeFailuresLeaveTheProgramRunning_data() {
    QTest::addColumn<QStringList>("standInArgs");
    QTest::addColumn<QStringList>("boxes");  // the start of each box's text
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("tallyAsked");
    // An output that cannot be written fails before Tally is asked; below the message, why.
    QTest::newRow("output folder missing")
        << QStringList{} << QStringList{"Invalid filename.\nThe folder '"} << "sub/out.dat"
        << false;
    QTest::newRow("output is a folder")
        << QStringList{} << QStringList{"File access denied.\n'"} << "folder" << false;
    QTest::newRow("Parse.err blocked")
        << QStringList{"--fault", "malformed"}
        << QStringList{"XML Parse Error.", "File access denied."} << "out.dat" << true;
}

void ExportWindowTest::writeFailuresLeaveTheProgramRunning() {
    QFETCH(QStringList, standInArgs);
    QFETCH(QStringList, boxes);
    QFETCH(QString, file);
    QFETCH(bool, tallyAsked);
    StandIn tally(standInArgs);
    QVERIFY(tally.Started());
    WizardHarness h(IniFor(tally.Port()));
    h.Start();
    // A folder where Parse.err should go makes its write fail.
    QVERIFY(QDir(h.Dir()).mkdir("Parse.err"));
    QVERIFY(QDir(h.Dir()).mkdir("folder"));
    ToExport(h, h.Dir() + "/" + file);
    const auto halt = HaltOf([&] { Click(h.wizard->Export().Form().btnStart); });
    // The failed write goes to the default exception box and the program goes on, with the
    // lines written so far and Start and Previous disabled.
    QCOMPARE(halt, std::nullopt);
    QCOMPARE(h.dialogs.Shown().size(), size_t(boxes.size()));
    for (int i = 0; i < boxes.size(); ++i) {
        QVERIFY2(Text(h.dialogs.Shown()[i].text).startsWith(boxes[i]),
                 h.dialogs.Shown()[i].text.c_str());
    }
    QCOMPARE(h.dialogs.Shown().back().kind, BoxKind::Exception);
    QCOMPARE(Lines(h.wizard->Export()).size(), 2);
    QVERIFY(!QFileInfo::exists(h.Dir() + "/" + file) || QFileInfo(h.Dir() + "/" + file).isDir());
    QCOMPARE(tally.StopAndReadLog().contains("POST"), tallyAsked);
    QVERIFY(!h.wizard->Export().Form().btnStart->isEnabled());
    QVERIFY(!h.wizard->Export().Form().btnPrevious->isEnabled());
    QCOMPARE(h.VisibleWindow(), &h.wizard->Export());
    QVERIFY(h.control.terminations.empty());
}

void ExportWindowTest::testConnection_data() {
    QTest::addColumn<QStringList>("standInArgs");  // empty: no server at all
    QTest::addColumn<korvane::BoxAnswer>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("halts");
    QTest::addColumn<bool>("backToWelcome");
    // Below the connection question: where and why (PORT: the port asked).
    QTest::addColumn<QString>("detail");
    const QString refused =
        "127.0.0.1 port 1: connection refused \u2014 is Tally running, serving HTTP on this port?";
    QTest::newRow("running") << QStringList{"--vouchers", "1"} << BoxAnswer::Yes
                             << QStringList{"Tally is Running"} << false << false << "";
    QTest::newRow("no company, Yes")
        << QStringList{"--fault", "no-company"} << BoxAnswer::Yes
        << QStringList{NoCompanyQuestion, "No Company is open in Tally"} << false << false << "";
    QTest::newRow("no company, No") << QStringList{"--fault", "no-company"} << BoxAnswer::No
                                    << QStringList{NoCompanyQuestion} << true << false << "";
    QTest::newRow("unreachable, Yes") << QStringList{} << BoxAnswer::Yes
                                      << QStringList{UnreachableQuestion} << false << true
                                      << refused;
    QTest::newRow("unreachable, box closed") << QStringList{} << BoxAnswer::Closed
                                             << QStringList{UnreachableQuestion} << true << false
                                             << refused;
    // Another web server on the port is not "Tally is Running".
    QTest::newRow("HTTP status, Yes")
        << QStringList{"--fault", "http-500"} << BoxAnswer::Yes << QStringList{UnreachableQuestion}
        << false << true
        << "127.0.0.1 port PORT: HTTP status 500 Internal Server Error \u2014 not an answer from "
           "Tally";
}

void ExportWindowTest::testConnection() {
    QFETCH(QStringList, standInArgs);
    QFETCH(BoxAnswer, answer);
    QFETCH(QStringList, boxes);
    QFETCH(bool, halts);
    QFETCH(bool, backToWelcome);
    QFETCH(QString, detail);
    std::optional<StandIn> tally;
    const QString port = TallyPort(standInArgs, tally);
    QVERIFY(!port.isEmpty());
    detail.replace("PORT", port);
    WizardHarness h(IniFor(port));
    h.Start();
    ToExport(h);
    Wizard& w = *h.wizard;
    h.WriteIni(IniFor("9555"));  // seen only when the test leads back to the welcome window
    h.dialogs.SetNextAnswer(answer);
    const auto halt = HaltOf([&] { Key(Qt::Key_T, Qt::AltModifier); });
    QCOMPARE(Boxes(h.dialogs), boxes);
    // The questions come in the custom Yes/No box, the answers in the information box.
    for (const ShownBox& box : h.dialogs.Shown()) {
        const bool question = Text(box.text).endsWith("Want to retry ?");
        QCOMPARE(box.kind, question ? BoxKind::CustomYesNo : BoxKind::Information);
        QCOMPARE(Text(box.detail), question ? detail : QString());
    }
    QCOMPARE(halt, halts ? std::optional<int>(1) : std::nullopt);
    if (halts) return;
    QWidget* expected = backToWelcome ? static_cast<QWidget*>(&w.Welcome()) : &w.Export();
    QVERIFY(WaitActive(*expected));
    QCOMPARE(h.VisibleWindow(), expected);
    QCOMPARE(w.State().serverPortText, backToWelcome ? std::string("9555") : port.toStdString());
}

void ExportWindowTest::startStaysDisabledForGood() {
    StandIn tally({"--fault", "empty"});
    QVERIFY(tally.Started());
    WizardHarness h(IniFor(tally.Port()));
    h.Start();
    ToExport(h);
    Wizard& w = *h.wizard;
    Click(w.Export().Form().btnStart);
    QCOMPARE(Lines(w.Export()).size(), 3);
    // Back to the welcome window through a failed connection test, and forward again.
    w.State().serverPortText = ClosedPort.toStdString();
    h.dialogs.SetNextAnswer(BoxAnswer::Yes);
    Click(w.Export().Form().btnTestConnection);
    QVERIFY(WaitActive(w.Welcome()));
    Click(w.Welcome().Form().btnNext);
    QVERIFY(WaitActive(w.Period()));
    Click(w.Period().Form().btnNext);
    QVERIFY(WaitActive(w.Export()));
    QVERIFY(!w.Export().Form().btnStart->isEnabled());
    QVERIFY(!w.Export().Form().btnPrevious->isEnabled());
    // Enter no longer starts anything, and the list only grew.
    Key(Qt::Key_Return);
    QCOMPARE(Lines(w.Export()).size(), 3);
}

void ExportWindowTest::windowPaintsAndAsksOnCloseWhileWaiting() {
    StandIn tally({"--fault", "slow", "--delay", "3"});
    QVERIFY(tally.Started());
    WizardHarness h(IniFor(tally.Port()));
    h.Start();
    ToExport(h);
    ExportWindow& window = h.wizard->Export();
    // Timers and paints run while Tally keeps the answer back; a close request meanwhile asks
    // the Exit confirmation, and No goes on waiting. Nothing else can be started meanwhile.
    QString statusMeanwhile;
    bool othersDisabled = false;
    QTimer::singleShot(500, &window, [&] {
        statusMeanwhile = window.Form().lblTransferStatus->text();
        othersDisabled = !window.Form().btnTestConnection->isEnabled();
        window.close();
    });
    Click(window.Form().btnStart);
    QVERIFY(statusMeanwhile.startsWith("Received "));
    QVERIFY(othersDisabled);
    QCOMPARE(Boxes(h.dialogs), QStringList{"Are you sure you want to Quit ?"});
    QVERIFY(window.isVisible());
    QVERIFY(Lines(window).last().startsWith("Process completed at "));
    QVERIFY(h.control.terminations.empty());
    QVERIFY(window.Form().btnTestConnection->isEnabled());
}

void ExportWindowTest::testConnectionPaintsAndAsksOnCloseWhileWaiting() {
    StandIn tally({"--fault", "slow", "--delay", "2"});
    QVERIFY(tally.Started());
    WizardHarness h(IniFor(tally.Port()));
    h.Start();
    ToExport(h);
    ExportWindow& window = h.wizard->Export();
    // Timers and paints run while Tally keeps the answer back; a close request meanwhile asks
    // the Exit confirmation, and No goes on waiting. Start cannot be pressed meanwhile.
    bool startDisabled = false;
    QTimer::singleShot(500, &window, [&] {
        startDisabled = !window.Form().btnStart->isEnabled();
        window.close();
    });
    Click(window.Form().btnTestConnection);
    QVERIFY(startDisabled);
    QCOMPARE(Boxes(h.dialogs),
             (QStringList{"Are you sure you want to Quit ?", "Tally is Running"}));
    QVERIFY(window.isVisible());
    QVERIFY(h.control.terminations.empty());
    QVERIFY(window.Form().btnStart->isEnabled());
}

void ExportWindowTest::exitStopsStalledTransfer_data() {
    QTest::addColumn<bool>("testConnection");  // else an export
    QTest::addColumn<bool>("closeBox");        // else the Exit button
    QTest::newRow("export, Exit") << false << false;
    QTest::newRow("export, close box") << false << true;
    QTest::newRow("Test Connection, Exit") << true << false;
    QTest::newRow("Test Connection, close box") << true << true;
}

// A Tally that stops answering: Exit or the close box, confirmed, stops the transfer and ends
// the program as any Exit does; the earlier file stays whole and nothing is left beside it.
void ExportWindowTest::exitStopsStalledTransfer() {
    QFETCH(bool, testConnection);
    QFETCH(bool, closeBox);
    // The export answer stalls after 8 KiB; the probe's answer never comes.
    StandIn tally(testConnection ? QStringList{"--fault", "slow", "--delay", "600"}
                                 : QStringList{"--fault", "stall"});
    QVERIFY(tally.Started());
    WizardHarness h(IniFor(tally.Port()));
    h.Start();
    QFile earlier(h.Dir() + "/out.dat");
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("the export of last month\r\n");
    earlier.close();
    ToExport(h);
    ExportWindow& window = h.wizard->Export();
    QStringList namesMeanwhile;
    QTimer::singleShot(1500, &window, [&] {
        namesMeanwhile = QDir(h.Dir()).entryList(QDir::Files | QDir::Hidden);
        h.dialogs.SetNextAnswer(BoxAnswer::Yes);
        if (closeBox)
            window.close();
        else
            Click(window.Form().btnExit);
    });
    QElapsedTimer clock;
    clock.start();
    QPushButton* button = testConnection ? window.Form().btnTestConnection : window.Form().btnStart;
    const auto halt = HaltOf([&] { Click(button); });
    QVERIFY(clock.elapsed() < 10000);  // stopped, not waited out
    QCOMPARE(halt, std::nullopt);
    QCOMPARE(Boxes(h.dialogs), QStringList{"Are you sure you want to Quit ?"});
    QCOMPARE(h.control.terminations, std::vector<int>{0});
    if (!testConnection) {
        QVERIFY2(namesMeanwhile.join('|').contains(".korvane-tmp-"),
                 qPrintable(namesMeanwhile.join('|')));
    }
    QCOMPARE(QDir(h.Dir()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"korvane.ini", "out.dat"}));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("the export of last month\r\n"));
}

void ExportWindowTest::transferStatusAfterEveryEnd_data() {
    QTest::addColumn<QByteArray>("answer");  // replayed by the stand-in
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("halts");
    // Padding makes the answer arrive in several calls, which the display throttle skips.
    const QByteArray padding(300000, ' ');
    const QByteArray good = "<ENVELOPE><BODY><DATA>" + padding + "</DATA></BODY></ENVELOPE>";
    QTest::newRow("completed") << good << "out.dat" << false;
    QTest::newRow("parse error") << "<ENVELOPE><BODY>" + padding + "</DATA>" << "out.dat"
                                 << true;
    QTest::newRow("add-on missing") << "<RESPONSE>" + padding + "</RESPONSE>" << "out.dat"
                                    << false;
}

// "Received ... bytes" shows the whole answer after every end, and already under any message
// that ends the run.
void ExportWindowTest::transferStatusAfterEveryEnd() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, file);
    QFETCH(bool, halts);
    QTemporaryDir answerDir;
    QFile answerFile(answerDir.path() + "/answer.xml");
    QVERIFY(answerFile.open(QIODevice::WriteOnly));
    answerFile.write(answer);
    answerFile.close();
    StandIn tally({"--replay", answerFile.fileName(), "--replay-charset", "utf-8"});
    QVERIFY(tally.Started());
    // These answers hold no object: the report TallyToTally alone, or Tally's own reports
    // would be asked next.
    WizardHarness h(IniFor(tally.Port()) + "ExportSource=addon\n");
    h.Start();
    ToExport(h, file);
    ExportWindow& window = h.wizard->Export();
    const QString expected =
        "Received " + QLocale::system().toString(qulonglong(answer.size())) + " bytes in ";
    QStringList statusUnderBoxes;
    h.dialogs.onShown = [&](const ShownBox&) {
        statusUnderBoxes << window.Form().lblTransferStatus->text();
    };
    const auto halt = HaltOf([&] { Click(window.Form().btnStart); });
    QCOMPARE(halt.has_value(), halts);
    QVERIFY2(window.Form().lblTransferStatus->text().startsWith(expected),
             qPrintable(window.Form().lblTransferStatus->text()));
    QCOMPARE(statusUnderBoxes.isEmpty(), QTest::currentDataTag() == QString("completed"));
    for (const QString& status : statusUnderBoxes)
        QVERIFY2(status.startsWith(expected), qPrintable(status));
}

// The count line is what the user reads after an export: with a long file name it is shown to
// its end (the list scrolled sideways, the scroll bar leading back to the start) and every line
// gives its whole text at the pointer.
void ExportWindowTest::progressListShowsWholeLines() {
    StandIn tally({"--vouchers", "7"});
    QVERIFY(tally.Started());
    WizardHarness h(IniFor(tally.Port()));
    h.Start();
    const QString folder = "a folder with a rather long name for the export files";
    QVERIFY(QDir(h.Dir()).mkdir(folder));
    ToExport(h, h.Dir() + "/" + folder + "/branch data of the north office.dat");
    ExportWindow& window = h.wizard->Export();
    Click(window.Form().btnStart);
    QListWidget& list = *window.Form().ListBox1;
    const QStringList lines = Lines(window);
    QVERIFY(lines.size() >= 4);
    QVERIFY(lines.last().startsWith("Process completed at "));
    QVERIFY(lines[2].endsWith("... [7 nos]"));
    const int countWidth = list.fontMetrics().horizontalAdvance(lines[2]);
    QVERIFY(countWidth > list.viewport()->width());
    for (int i = 0; i < list.count(); ++i) {
        const int needed = list.fontMetrics().horizontalAdvance(list.item(i)->text());
        QVERIFY2(list.visualItemRect(list.item(i)).width() > needed, qPrintable(lines[i]));
        QCOMPARE(list.item(i)->toolTip(), lines[i]);
    }
    // The end of the count line is in view, also after the shorter last line.
    QTRY_VERIFY(list.horizontalScrollBar()->isVisible());
    QVERIFY(list.horizontalScrollBar()->value() > 0);
    const QRect countRect = list.visualItemRect(list.item(2));
    QVERIFY2(countRect.left() < 0 && countRect.left() + countWidth <= list.viewport()->width(),
             qPrintable(QString::number(countRect.left())));
    // Every other line stays in view: those that fit from their start, a wide one (the warning
    // about characters kept as references) scrolled no further than to its end.
    const QImage shown = list.viewport()->grab().toImage();
    for (int i = 0; i < int(lines.size()); ++i) {
        const QRect row = list.visualItemRect(list.item(i));
        bool inked = false;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = 0; x < 40; ++x) inked = inked || qGray(shown.pixel(x, y)) < 128;
        }
        QVERIFY2(inked, qPrintable(lines[i]));
    }
    Screenshot(window, "export-long-line-scrolled");
}

int main(int argc, char** argv) {
    KorvaneApplication app(argc, argv);
    ExportWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "export_window_test.moc"
