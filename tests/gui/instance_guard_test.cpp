// The single-instance guard: with real processes of the program, and the places and lock
// files that must not pass for another copy; the second start that brings the running copy's
// window to the front; --help and --version, which need no guard and no display.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "app/dialogs.h"
#include "app/instance_guard.h"
#include "app/korvane_application.h"
#include "app/period_window.h"
#include "app/raise_request.h"
#include "app/start_failure.h"
#include "app/welcome_window.h"
#include "app/wizard.h"
#include "app/wizard_control.h"
#include "scoped_env.h"

using korvane::InstanceGuard;
using Outcome = korvane::InstanceGuard::Outcome;

Q_DECLARE_METATYPE(korvane::InstanceGuard::Outcome)

namespace {

constexpr uid_t OtherUser = 65534;  // nobody

// True while some process holds the lock on the file.
bool LockHeldElsewhere(const QString& path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Holds a lock on a file as another process would (flock locks of two open files conflict
// also within one process).
class HeldLock {
public:
    explicit HeldLock(const QString& path)
        : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

QByteArray Local(const QString& path) { return QFile::encodeName(path); }

// A socket file as a copy that was killed leaves it: bound, then closed without removing it.
bool RaiseRequestsLeftBehind(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = Local(path);
    if (name.size() >= int(sizeof(address.sun_path))) return false;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

bool IsRoot() { return ::geteuid() == 0; }

using korvane::test::ScopedEnv;

// The child process of secondCopyRaisesTheFirstWindow: the running copy, with its guard, its
// raise requests and its wizard wired as the program wires them. The user has gone on to the
// period window, minimised it and turned to another program's window; the child says "ready"
// then, and "raised" once the period window is back and active.
int RaiseChild(int argc, char** argv, const std::string& lock) {
    korvane::InstanceGuard guard(lock);
    if (!guard.Held()) return 3;
    korvane::KorvaneApplication app(argc, argv);
    korvane::Dialogs dialogs;
    dialogs.SetScripted(true);
    app.SetDialogs(&dialogs);
    korvane::QtApplicationControl control;
    korvane::Wizard wizard(dialogs, control);
    korvane::RaiseRequests raiseRequests(guard.Lock());
    QObject::connect(&raiseRequests, &korvane::RaiseRequests::Received, &app,
                     [&wizard] { wizard.BringToFront(); });
    QWidget otherProgram;
    QTimer watch;
    watch.callOnTimeout([&] {
        if (QApplication::activeWindow() != &wizard.Period() || wizard.Period().isMinimized())
            return;
        std::puts("raised");
        std::fflush(stdout);
        app.exit(0);
    });
    QTimer::singleShot(0, &app, [&] {
        wizard.Start();
        wizard.Move(wizard.Welcome(), wizard.Period());
        if (!QTest::qWaitForWindowActive(&wizard.Period())) app.exit(4);
        wizard.Period().showMinimized();
        otherProgram.show();
        otherProgram.activateWindow();
        if (!QTest::qWaitForWindowActive(&otherProgram)) app.exit(5);
        std::puts("ready");
        std::fflush(stdout);
        watch.start(20);
    });
    return app.exec();
}

}  // namespace

class InstanceGuardTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondCopyEndsAtOnceSilently();
    void secondCopyRaisesTheFirstWindow();
    void raiseRequests_data();
    void raiseRequests();
    void programInfoWithoutDisplayOrGuard_data();
    void programInfoWithoutDisplayOrGuard();
    void killedCopyLeavesNoStaleLock();
    void guardInOneProcess();
    void lockFiles_data();
    void lockFiles();
    void lockPlace_data();
    void lockPlace();
    void failureIsShownNotSilent();

private:
    // Starts a program in the test's working folder, by default with the test's environment.
    void Launch(QProcess& process, const QString& program, const QStringList& args = {},
                const std::optional<QProcessEnvironment>& env = std::nullopt);
    void StartFirst(QProcess& process);
    // A second start of the program: ends at once with 0, printing nothing.
    void SecondCopyEndsAtOnce();
    QProcessEnvironment Environment() const;
    std::unique_ptr<QTemporaryDir> runtime_;
    std::unique_ptr<QTemporaryDir> work_;
};

void InstanceGuardTest::init() {
    runtime_ = std::make_unique<QTemporaryDir>();
    work_ = std::make_unique<QTemporaryDir>();
}

void InstanceGuardTest::cleanup() {
    runtime_.reset();
    work_.reset();
}

QProcessEnvironment InstanceGuardTest::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime_->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", work_->path());
    return env;
}

void InstanceGuardTest::Launch(QProcess& process, const QString& program,
                               const QStringList& args,
                               const std::optional<QProcessEnvironment>& env) {
    process.setProcessEnvironment(env ? *env : Environment());
    process.setWorkingDirectory(work_->path());
    process.start(program, args);
}

void InstanceGuardTest::StartFirst(QProcess& process) {
    Launch(process, KORVANE_PATH);
    QVERIFY(process.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(LockHeldElsewhere(runtime_->path() + "/KORVANE.lock"), 20000);
    QCOMPARE(process.state(), QProcess::Running);
}

void InstanceGuardTest::SecondCopyEndsAtOnce() {
    QProcess second;
    Launch(second, KORVANE_PATH);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardOutput().isEmpty());
}

void InstanceGuardTest::secondCopyEndsAtOnceSilently() {
    QProcess first;
    StartFirst(first);
    SecondCopyEndsAtOnce();
    // The first copy goes on unchanged, listening for such starts beside its lock, for the
    // user alone.
    QCOMPARE(first.state(), QProcess::Running);
    struct stat st {};
    const QByteArray socket = Local(runtime_->path() + "/KORVANE.raise");
    QTRY_VERIFY_WITH_TIMEOUT(::lstat(socket.constData(), &st) == 0, 20000);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    first.kill();
    first.waitForFinished(10000);
}

void InstanceGuardTest::secondCopyRaisesTheFirstWindow() {
    QProcess first;
    Launch(first, QCoreApplication::applicationFilePath(),
           {"--raise-child", runtime_->path() + "/KORVANE.lock"});
    QVERIFY(first.waitForStarted(10000));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains("ready") ||
                                 first.state() != QProcess::Running,
                             20000);
    QVERIFY2(out.contains("ready"), first.readAllStandardError().constData());

    SecondCopyEndsAtOnce();  // the program itself

    QVERIFY(first.waitForFinished(20000));
    out += first.readAllStandardOutput();
    QVERIFY2(out.contains("raised"), first.readAllStandardError().constData());
    QCOMPARE(first.exitCode(), 0);
}

// The socket beside the lock: one left by a copy that was killed is replaced; anything else in
// its place is left alone; the running copy removes its own when it ends.
void InstanceGuardTest::raiseRequests_data() {
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<bool>("listens");
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("socket left by a killed copy") << "socket" << true;
    QTest::newRow("a file of the user") << "file" << false;
    QTest::newRow("a path too long for a socket") << "long" << false;
}

void InstanceGuardTest::raiseRequests() {
    QFETCH(QString, inPlace);
    QFETCH(bool, listens);
    QString folder = runtime_->path();
    if (inPlace == "long") {
        folder += "/" + QString(100, 'f');
        QVERIFY(QDir().mkdir(folder));
    }
    const QString lock = folder + "/KORVANE.lock";
    const QString socket = folder + "/KORVANE.raise";
    if (inPlace == "socket") {
        QVERIFY(RaiseRequestsLeftBehind(socket));
    }
    if (inPlace == "file") {
        QFile file(socket);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    {
        korvane::RaiseRequests requests(lock.toStdString());
        QSignalSpy received(&requests, &korvane::RaiseRequests::Received);
        korvane::AskRunningCopyToRaise(lock.toStdString());
        korvane::AskRunningCopyToRaise(lock.toStdString());
        if (listens) {
            QTRY_VERIFY(received.count() >= 1);
            struct stat st {};
            QCOMPARE(::lstat(Local(socket).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        } else {
            QCoreApplication::processEvents();
            QCOMPARE(received.count(), 0);
        }
    }
    if (inPlace == "file") {
        QFile file(socket);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    } else {
        QVERIFY(!QFileInfo::exists(socket));
    }
}

// Printed and ended also where no display is reachable, and while a copy holds the guard (which
// used to end them silently, or open the wizard).
void InstanceGuardTest::programInfoWithoutDisplayOrGuard_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("startsWith");
    QTest::newRow("--help") << QStringList{"--help"} << "Usage: korvane [--menu-start]\n";
    QTest::newRow("-h") << QStringList{"-h"} << "Usage: korvane [--menu-start]\n";
    QTest::newRow("--version") << QStringList{"--version"} << "korvane " KORVANE_VERSION "\n";
    QTest::newRow("after the menu switch") << QStringList{"--menu-start", "--version"}
                                           << "korvane " KORVANE_VERSION "\n";
}

void InstanceGuardTest::programInfoWithoutDisplayOrGuard() {
    QFETCH(QStringList, args);
    QFETCH(QString, startsWith);
    const HeldLock running(runtime_->path() + "/KORVANE.lock");
    QVERIFY(running.Held());
    QProcessEnvironment env = Environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QProcess info;
    Launch(info, KORVANE_PATH, args, env);
    QVERIFY(info.waitForFinished(20000));
    QCOMPARE(info.exitStatus(), QProcess::NormalExit);
    QCOMPARE(info.exitCode(), 0);
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(out.startsWith(startsWith), qPrintable(out));
    QCOMPARE(info.readAllStandardError(), QByteArray());
    QVERIFY(QDir(work_->path()).isEmpty());  // no menu-start folder, no settings file
}

void InstanceGuardTest::killedCopyLeavesNoStaleLock() {
    {
        QProcess first;
        StartFirst(first);
        first.kill();
        QVERIFY(first.waitForFinished(10000));
    }
    QVERIFY(!LockHeldElsewhere(runtime_->path() + "/KORVANE.lock"));
    QProcess next;
    StartFirst(next);  // takes the guard and runs
    next.kill();
    next.waitForFinished(10000);
}

void InstanceGuardTest::guardInOneProcess() {
    const std::string path = (runtime_->path() + "/KORVANE.lock").toStdString();
    {
        InstanceGuard first(path);
        QVERIFY(first.Held());
        InstanceGuard second(path);  // another open file: refused as another process is
        QCOMPARE(second.Result(), Outcome::OtherCopy);
        QVERIFY(second.Problem().empty());
    }
    InstanceGuard again(path);
    QVERIFY(again.Held());
}

// Lock files that cannot be taken: never "another copy" (which ends the program silently),
// always a failure that says why.
void InstanceGuardTest::lockFiles_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Outcome>("expected");
    QTest::addColumn<QString>("because");
    QTest::newRow("held by another copy") << "held" << Outcome::OtherCopy << "";
    QTest::newRow("a folder") << "folder" << Outcome::Failed << "cannot be opened";
    QTest::newRow("folder on the way missing") << "missing" << Outcome::Failed
                                               << "cannot be opened";
    QTest::newRow("a link to a file of the user") << "link" << Outcome::Failed
                                                  << "cannot be opened";
    QTest::newRow("a pipe") << "pipe" << Outcome::Failed << "is not a file of this user";
    // Before, a file that another user made first and holds read as another copy.
    QTest::newRow("another user's file, held") << "other user" << Outcome::Failed
                                               << "is not a file of this user";
    QTest::newRow("unreadable") << "unreadable" << Outcome::Failed << "cannot be opened";
}

void InstanceGuardTest::lockFiles() {
    QFETCH(QString, setup);
    QFETCH(Outcome, expected);
    QFETCH(QString, because);
    QString path = runtime_->path() + "/KORVANE.lock";
    std::unique_ptr<HeldLock> holder;
    if (setup == "held") {
        holder = std::make_unique<HeldLock>(path);
        QVERIFY(holder->Held());
    } else if (setup == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (setup == "missing") {
        path = runtime_->path() + "/no/such/folder/KORVANE.lock";
    } else if (setup == "link") {
        QFile target(runtime_->path() + "/elsewhere");
        QVERIFY(target.open(QIODevice::WriteOnly));
        QVERIFY(target.link(path));
    } else if (setup == "pipe") {
        QCOMPARE(::mkfifo(Local(path).constData(), 0600), 0);
    } else if (setup == "other user") {
        if (!IsRoot()) QSKIP("needs root to give a file to another user");
        holder = std::make_unique<HeldLock>(path);
        QVERIFY(holder->Held());
        QCOMPARE(::chown(Local(path).constData(), OtherUser, OtherUser), 0);
    } else if (setup == "unreadable") {
        if (IsRoot()) QSKIP("root opens any file");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions({}));
    }
    InstanceGuard guard(path.toStdString());
    QCOMPARE(guard.Result(), expected);
    const QString problem = QString::fromStdString(guard.Problem());
    if (because.isEmpty()) {
        QVERIFY(problem.isEmpty());
    } else {
        QVERIFY2(problem.contains(path) && problem.contains(because), qPrintable(problem));
    }
}

void InstanceGuardTest::lockPlace_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("inRuntime");  // else in the private folder under TMPDIR
    QTest::addColumn<QString>("problem");  // a problem in place of a lock path
    QTest::newRow("private runtime folder") << "runtime" << true << "";
    QTest::newRow("no runtime folder") << "unset" << false << "";
    QTest::newRow("missing runtime folder") << "missing" << false << "";
    QTest::newRow("runtime folder others can write") << "runtime 0777" << false << "";
    QTest::newRow("runtime folder of another user") << "runtime other" << false << "";
    QTest::newRow("fallback folder made before") << "fallback 0700" << false << "";
    QTest::newRow("fallback folder others can write") << "fallback 0777" << false
                                                      << "only this user";
    QTest::newRow("fallback folder of another user") << "fallback other" << false
                                                     << "only this user";
    QTest::newRow("fallback is a link to a private folder") << "fallback link" << false
                                                            << "only this user";
    QTest::newRow("fallback is a file") << "fallback file" << false << "only this user";
    QTest::newRow("no temporary folder") << "no tmp" << false << "cannot be created";
    // A relative name is read against the working folder, so two copies started in two
    // folders would each take a lock of their own.
    QTest::newRow("relative runtime folder") << "runtime relative" << false << "";
    QTest::newRow("relative temporary folder") << "tmp relative" << false << "";
}

void InstanceGuardTest::lockPlace() {
    QFETCH(QString, setup);
    QFETCH(bool, inRuntime);
    QFETCH(QString, problem);
    QTemporaryDir tmp;
    const QString fallback = tmp.path() + "/korvane-" + QString::number(::geteuid());
    QByteArray runtimeDir = Local(runtime_->path());
    QByteArray tmpDir = Local(tmp.path());
    if (setup == "unset") runtimeDir.clear();
    if (setup == "missing") runtimeDir = Local(runtime_->path() + "/gone");
    if (setup == "runtime 0777") QCOMPARE(::chmod(runtimeDir.constData(), 0777), 0);
    if (setup == "runtime other" || setup == "fallback other") {
        if (!IsRoot()) QSKIP("needs root to give a folder to another user");
    }
    if (setup == "runtime other") QCOMPARE(::chown(runtimeDir.constData(), OtherUser, 0), 0);
    if (setup.startsWith("fallback") || setup == "no tmp") runtimeDir.clear();
    if (setup == "fallback 0700" || setup == "fallback 0777" || setup == "fallback other") {
        QCOMPARE(::mkdir(Local(fallback).constData(), 0700), 0);
        QCOMPARE(::chmod(Local(fallback).constData(), setup == "fallback 0777" ? 0777 : 0700), 0);
    }
    if (setup == "fallback other") QCOMPARE(::chown(Local(fallback).constData(), OtherUser, 0), 0);
    if (setup == "fallback link") QVERIFY(QFile::link(runtime_->path(), fallback));
    if (setup == "fallback file") {
        QFile file(fallback);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (setup == "no tmp") tmpDir = Local(tmp.path() + "/gone");
    // Names that would be usable folders if read against the working folder.
    const QString oldDir = QDir::currentPath();
    if (setup == "runtime relative") {
        QVERIFY(QDir::setCurrent(QFileInfo(runtime_->path()).path()));
        runtimeDir = Local(QFileInfo(runtime_->path()).fileName());
    }
    if (setup == "tmp relative") {
        QVERIFY(QDir::setCurrent(tmp.path()));
        QVERIFY(QDir().mkdir("tmp"));
        runtimeDir.clear();
        tmpDir = "tmp";
    }
    const auto restoreDir = qScopeGuard([&oldDir] { QDir::setCurrent(oldDir); });

    InstanceGuard::Place place;
    {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeDir);
        const ScopedEnv temp("TMPDIR", tmpDir);
        place = InstanceGuard::DefaultPlace();
    }
    if (!problem.isEmpty()) {
        QVERIFY(place.lock.empty());
        QVERIFY2(QString::fromStdString(place.problem).contains(problem), place.problem.c_str());
        return;
    }
    QVERIFY2(place.problem.empty(), place.problem.c_str());
    const QString lock = QString::fromStdString(place.lock);
    if (inRuntime) {
        QCOMPARE(lock, runtime_->path() + "/KORVANE.lock");
        return;
    }
    if (setup == "tmp relative") {
        // The system's temporary folder; its lock may be held by a copy the user runs.
        QCOMPARE(lock, "/tmp/korvane-" + QString::number(::geteuid()) + "/KORVANE.lock");
        return;
    }
    QCOMPARE(lock, fallback + "/KORVANE.lock");
    // The fallback folder is the user's alone, and the guard takes its lock.
    struct stat st {};
    QCOMPARE(::lstat(Local(fallback).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QVERIFY(InstanceGuard(place.lock).Held());
}

// A guard that cannot be taken ends the program with an error box and exit code 1; a real
// copy says why on its error output and waits at the box instead of ending silently.
void InstanceGuardTest::failureIsShownNotSilent() {
    QVERIFY(QDir().mkdir(runtime_->path() + "/KORVANE.lock"));
    const InstanceGuard guard((runtime_->path() + "/KORVANE.lock").toStdString());
    korvane::Dialogs dialogs;
    dialogs.SetScripted(true);
    QCOMPARE(korvane::ReportStartFailure(guard.Problem(), dialogs), 1);
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(dialogs.Shown()[0].kind, korvane::BoxKind::Error);
    QCOMPARE(dialogs.Shown()[0].text, guard.Problem());

    QProcess copy;
    Launch(copy, KORVANE_PATH);
    QVERIFY(copy.waitForStarted(10000));
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += copy.readAllStandardError()).contains("cannot be opened") ||
                                 copy.state() != QProcess::Running,
                             20000);
    QVERIFY2(err.contains("KORVANE.lock cannot be opened"), err.constData());
    QCOMPARE(copy.state(), QProcess::Running);  // the error box waits for the user
    copy.kill();
    copy.waitForFinished(10000);
}

int main(int argc, char** argv) {
    if (argc > 2 && QByteArray(argv[1]) == "--raise-child") return RaiseChild(argc, argv, argv[2]);
    QCoreApplication app(argc, argv);
    InstanceGuardTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "instance_guard_test.moc"
