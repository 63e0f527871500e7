// SIGTERM, SIGHUP and SIGINT to real processes of the wizard: at rest it ends with 143, 129 or
// 130; during a transfer with a stalled Tally it stops the transfer first (temporary file
// removed, earlier file whole). A hang-up or interrupt ignored by the starter stays ignored.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <signal.h>

#include "app/export_window.h"
#include "app/korvane_application.h"
#include "app/termination_signal.h"
#include "app/welcome_window.h"
#include "app/wizard.h"
#include "app/wizard_control.h"
#include "ui_export_window.h"
#include "wizard_harness.h"

using namespace korvane;
using namespace korvane::test;

namespace {

const QByteArray Earlier = "the export of last month\r\n";

QStringList Names(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden); }

// A signal set of the process from /proc/PID/status (Linux): "SigCgt" the signals it has a
// handler for, "SigIgn" those it ignores.
qulonglong SignalSet(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

bool InSet(qulonglong set, int signal) { return (set >> (signal - 1)) & 1; }

// True once the program has taken over the signals it handles: SIGTERM always, SIGHUP and
// SIGINT unless they are ignored.
bool HandlersInstalled(qint64 pid) {
    const qulonglong caught = SignalSet(pid, "SigCgt");
    const qulonglong ignored = SignalSet(pid, "SigIgn");
    return InSet(caught, SIGTERM) && (InSet(caught, SIGHUP) || InSet(ignored, SIGHUP)) &&
           (InSet(caught, SIGINT) || InSet(ignored, SIGINT));
}

// The child process of exportStopsOnSignal: the wizard wired as the program wires it, moved
// straight to the export window of the working directory's settings and started there. Says
// "receiving" on standard output once answer bytes have come in.
int ExportChild(int argc, char** argv) {
    KorvaneApplication app(argc, argv);
    Dialogs dialogs;
    dialogs.SetScripted(true);  // no box is expected; one would be answered, not wait for ever
    app.SetDialogs(&dialogs);
    QtApplicationControl control;
    Wizard wizard(dialogs, control);
    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::Received, &app,
                     [&wizard](int exitCode) { wizard.TerminationRequested(exitCode); });
    QTimer watch;
    watch.callOnTimeout([&] {
        const QString status = wizard.Export().Form().lblTransferStatus->text();
        if (!status.startsWith("Received ") || status.startsWith("Received 0 ")) return;
        std::puts("receiving");
        std::fflush(stdout);
        watch.stop();
    });
    QTimer::singleShot(0, &app, [&] {
        wizard.Start();
        wizard.Move(wizard.Welcome(), wizard.Export());
        watch.start(50);
        wizard.Export().Form().btnStart->click();
    });
    const int code = app.exec();
    for (const ShownBox& box : dialogs.Shown()) std::fprintf(stderr, "box: %s\n", box.text.c_str());
    return code;
}

}  // namespace

class TerminationTest : public QObject {
    Q_OBJECT
private slots:
    void atRestEndsWithTheSignalsCode_data();
    void atRestEndsWithTheSignalsCode();
    void ignoredByTheStarterStaysIgnored();
    void exportStopsOnSignal_data();
    void exportStopsOnSignal();
};

namespace {

void SignalTable() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    // A closed terminal or an ended session.
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
    // Ctrl-C in the terminal that started the wizard.
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
}

QProcessEnvironment WizardEnvironment(const QString& runtime, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    return env;
}

}  // namespace

void TerminationTest::atRestEndsWithTheSignalsCode_data() { SignalTable(); }

void TerminationTest::atRestEndsWithTheSignalsCode() {
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    QTemporaryDir runtime, work;
    QProcess wizard;
    wizard.setProcessEnvironment(WizardEnvironment(runtime.path(), work.path()));
    wizard.setWorkingDirectory(work.path());
    wizard.start(KORVANE_PATH, {});
    QVERIFY(wizard.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(HandlersInstalled(wizard.processId()), 20000);
    QCOMPARE(wizard.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(wizard.processId()), signal), 0);
    QVERIFY(wizard.waitForFinished(10000));
    QCOMPARE(wizard.exitStatus(), QProcess::NormalExit);
    QCOMPARE(wizard.exitCode(), exitCode);
}

// Started under nohup, or in the background by a script: the program must not take back what
// its starter chose to ignore.
void TerminationTest::ignoredByTheStarterStaysIgnored() {
    QTemporaryDir runtime, work;
    QProcess wizard;
    wizard.setProcessEnvironment(WizardEnvironment(runtime.path(), work.path()));
    wizard.setWorkingDirectory(work.path());
    wizard.start("/bin/sh", {"-c", "trap '' HUP INT; exec \"$0\"", KORVANE_PATH});
    QVERIFY(wizard.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(HandlersInstalled(wizard.processId()), 20000);
    const qulonglong ignored = SignalSet(wizard.processId(), "SigIgn");
    QVERIFY(InSet(ignored, SIGHUP));
    QVERIFY(InSet(ignored, SIGINT));
    wizard.terminate();
    QVERIFY(wizard.waitForFinished(10000));
    QCOMPARE(wizard.exitCode(), 143);
}

void TerminationTest::exportStopsOnSignal_data() { SignalTable(); }

void TerminationTest::exportStopsOnSignal() {
    QFETCH(int, signal);
    QFETCH(int, exitCode);
#ifndef TALLY_STANDIN_PATH
    QSKIP("the stand-in Tally is not built");
#endif
    StandIn tally({"--fault", "stall"});
    QVERIFY(tally.Started());
    QTemporaryDir work;
    QFile ini(work.path() + "/korvane.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Tally]\nServerPort=" + tally.Port().toUtf8() +
              "\nServerAddress=127.0.0.1\n[Configuration]\nSVFROMDATE=1/4/2024\n"
              "SVTODATE=31/3/2025\nOutputFileName=" +
              QFile::encodeName(work.path()) + "/out.dat\n");
    ini.close();
    QFile earlier(work.path() + "/out.dat");
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write(Earlier);
    earlier.close();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", work.path());
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(work.path());
    child.start(QCoreApplication::applicationFilePath(), {"--export-child"});
    QVERIFY(child.waitForStarted(10000));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("receiving") ||
                                 child.state() != QProcess::Running,
                             30000);
    QVERIFY2(out.contains("receiving"), child.readAllStandardError().constData());
    // Stalled in mid-answer, with the temporary file beside the earlier one.
    QTRY_VERIFY_WITH_TIMEOUT(Names(work.path()).join('|').contains(".korvane-tmp-"), 10000);
    QCOMPARE(child.state(), QProcess::Running);

    QCOMPARE(::kill(pid_t(child.processId()), signal), 0);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exitCode);
    QCOMPARE(Names(work.path()), (QStringList{"korvane.ini", "out.dat"}));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), Earlier);
}

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--export-child") return ExportChild(argc, argv);
    // The programs started here must not inherit a hang-up or interrupt that whoever started
    // the tests ignored (a script's background job, nohup).
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    QCoreApplication app(argc, argv);
    TerminationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "termination_test.moc"
