// The single-instance guard: with real processes of the program, and the places and lock
// files that must not pass for another copy.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/dialogs.h"
#include "app/instance_guard.h"
#include "app/start_failure.h"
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

bool IsRoot() { return ::geteuid() == 0; }

using korvane::test::ScopedEnv;

}  // namespace

class InstanceGuardTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondCopyEndsAtOnceSilently();
    void killedCopyLeavesNoStaleLock();
    void guardInOneProcess();
    void lockFiles_data();
    void lockFiles();
    void lockPlace_data();
    void lockPlace();
    void failureIsShownNotSilent();

private:
    void StartFirst(QProcess& process);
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

void InstanceGuardTest::StartFirst(QProcess& process) {
    process.setProcessEnvironment(Environment());
    process.setWorkingDirectory(work_->path());
    process.start(KORVANE_PATH, {});
    QVERIFY(process.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(LockHeldElsewhere(runtime_->path() + "/KORVANE.lock"), 20000);
    QCOMPARE(process.state(), QProcess::Running);
}

void InstanceGuardTest::secondCopyEndsAtOnceSilently() {
    QProcess first;
    StartFirst(first);
    QProcess second;
    second.setProcessEnvironment(Environment());
    second.setWorkingDirectory(work_->path());
    second.start(KORVANE_PATH, {});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardOutput().isEmpty());
    // The first copy goes on unchanged.
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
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
    copy.setProcessEnvironment(Environment());
    copy.setWorkingDirectory(work_->path());
    copy.start(KORVANE_PATH, {});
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

QTEST_GUILESS_MAIN(InstanceGuardTest)
#include "instance_guard_test.moc"
