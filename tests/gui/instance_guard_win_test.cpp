// The single-instance guard on Windows, the named mutex "KORVANE": with real processes of the
// program, and in one process; the request of a second start to raise the running copy.
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include "app/instance_guard.h"
#include "app/raise_request.h"

using korvane::InstanceGuard;
using Outcome = korvane::InstanceGuard::Outcome;

namespace {

// True while some process holds the mutex of that name.
bool MutexExists(const wchar_t* name) {
    // OpenMutexW only opens a mutex that already exists and never creates one, so the probe cannot
    // itself make the name appear; a null handle is taken as "no holder".
    const HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (h == nullptr) return false;
    // The handle is closed at once because a named mutex lives on while any handle to it is open,
    // so a leaked probe handle would keep "KORVANE" alive after the program is killed.
    CloseHandle(h);
    return true;
}

}  // namespace

class InstanceGuardWinTest : public QObject {
    Q_OBJECT

private slots:
    void guardIsTheNamedMutexKorvane();
    void secondCopyEndsAtOnceSilently();
    void killedCopyLeavesNoStaleGuard();
    void raiseRequestReachesTheRunningCopy();

private:
    void StartFirst(QProcess& process);
    QTemporaryDir work_;
};

// Starts the program offscreen in the test's temporary folder and returns only once it holds the
// guard; the caller must kill the process.
void InstanceGuardWinTest::StartFirst(QProcess& process) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(work_.path());
    process.start(KORVANE_PATH, {});
    QVERIFY(process.waitForStarted(10000));
    // The mutex appears some time after the process starts, so it is polled for up to 30 s; a
    // second copy started earlier could race the first for the guard.
    QTRY_VERIFY_WITH_TIMEOUT(MutexExists(L"KORVANE"), 30000);
    QCOMPARE(process.state(), QProcess::Running);
}

void InstanceGuardWinTest::guardIsTheNamedMutexKorvane() {
    QCOMPARE(InstanceGuard::DefaultPlace().lock, std::string("KORVANE"));
    QVERIFY(InstanceGuard::DefaultPlace().problem.empty());
    // The process id keeps this name apart from a running program's "KORVANE" and from other test
    // runs.
    const std::string name = "KORVANE-test-" + std::to_string(GetCurrentProcessId());
    {
        InstanceGuard first(name);
        QVERIFY(first.Held());
        InstanceGuard second(name);
        // A second guard on the same name, even in this process, must report OtherCopy with no
        // problem text.
        QCOMPARE(second.Result(), Outcome::OtherCopy);
        QVERIFY(second.Problem().empty());
    }
    // Both guards were destroyed at the end of the block, so the name is free again and a new
    // guard gets it.
    InstanceGuard again(name);
    QVERIFY(again.Held());
}

void InstanceGuardWinTest::secondCopyEndsAtOnceSilently() {
    QProcess first;
    StartFirst(first);
    QProcess second;
    second.setWorkingDirectory(work_.path());
    second.start(KORVANE_PATH, {});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
}

void InstanceGuardWinTest::killedCopyLeavesNoStaleGuard() {
    {
        QProcess first;
        StartFirst(first);
        first.kill();
        QVERIFY(first.waitForFinished(10000));
    }
    // Windows frees the mutex only once the killed process is gone, so its disappearance is polled
    // before a fresh copy must take the guard.
    QTRY_VERIFY_WITH_TIMEOUT(!MutexExists(L"KORVANE"), 10000);
    QProcess next;
    StartFirst(next);
    next.kill();
    next.waitForFinished(10000);
}

void InstanceGuardWinTest::raiseRequestReachesTheRunningCopy() {
    const std::string name = "KORVANE-test-raise-" + std::to_string(GetCurrentProcessId());
    // The listener and the asker use the same private name; the spy counts Received signals, and
    // the request counts as delivered once at least one arrives.
    korvane::RaiseRequests requests(name);
    QSignalSpy received(&requests, &korvane::RaiseRequests::Received);
    korvane::AskRunningCopyToRaise(name);
    QTRY_VERIFY_WITH_TIMEOUT(received.count() >= 1, 10000);
}

QTEST_MAIN(InstanceGuardWinTest)
#include "instance_guard_win_test.moc"
