// The menu start: the per-user folder that the desktop entry's switch moves the wizard into.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "app/menu_start.h"
#include "scoped_env.h"

namespace fs = std::filesystem;

namespace {

// Masks the status to the permission bits alone, so a folder made with mode 0700 compares equal to
// owner_all.
fs::perms Mode(const QString& path) {
    return fs::status(path.toStdString()).permissions() & fs::perms::mask;
}

using korvane::test::ScopedEnv;

}  // namespace

class MenuStartTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void folder_data();
    void folder();
    void makesMissingFoldersForTheOwnerAlone();
    void keepsAnExistingFolderAsItIs();
    void unusableFolderIsReportedAndTheDirectoryKept();
    void menuEntrySwitchMovesTheWizard();
    void unusableFolderGoesToErrorOutputToo();

private:
    std::unique_ptr<QTemporaryDir> tmp_;
    QString oldDir_;
};

void MenuStartTest::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    // EnterMenuStartFolder changes the process's current folder, so the folder in use is saved for
    // cleanup to restore.
    oldDir_ = QDir::currentPath();
}

void MenuStartTest::cleanup() {
    // The old folder is restored before the temporary folder is deleted, so the process is no
    // longer inside it.
    QDir::setCurrent(oldDir_);
    tmp_.reset();
}

void MenuStartTest::folder_data() {
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");
    // An absolute XDG_CONFIG_HOME wins: "/c" gives "/c/korvane"; without it HOME is used, "/h"
    // giving "/h/.config/korvane".
    QTest::newRow("config home") << QByteArray("/c") << QByteArray("/h") << "/c/korvane";
    QTest::newRow("no config home") << QByteArray() << QByteArray("/h") << "/h/.config/korvane";
    // Relative names would depend on the folder the menu happened to start in.
    QTest::newRow("relative config home") << QByteArray("c") << QByteArray("/h")
                                          << "/h/.config/korvane";
    // A relative HOME with no usable config home gives an empty path, as does nothing set at all.
    QTest::newRow("relative home") << QByteArray() << QByteArray("h") << "";
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << "";
}

void MenuStartTest::folder() {
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    ScopedEnv config("XDG_CONFIG_HOME", configHome);
    ScopedEnv homeEnv("HOME", home);
    QCOMPARE(QString::fromStdString(korvane::MenuStartFolder().string()), expected);
}

void MenuStartTest::makesMissingFoldersForTheOwnerAlone() {
    const QString folder = tmp_->path() + "/home/.config/korvane";
    // An empty string means success; here all three levels (home, .config, korvane) are missing
    // and must be made.
    QCOMPARE(korvane::EnterMenuStartFolder(folder.toStdString()), std::string());
    QCOMPARE(QDir::currentPath(), folder);
    for (const QString& made : {tmp_->path() + "/home", tmp_->path() + "/home/.config", folder})
        QCOMPARE(Mode(made), fs::perms::owner_all);
    // The next start finds everything in place.
    QDir::setCurrent(oldDir_);
    // The same call on the folder now in place succeeds again, with the current folder moved back
    // into it.
    QCOMPARE(korvane::EnterMenuStartFolder(folder.toStdString()), std::string());
    QCOMPARE(QDir::currentPath(), folder);
}

void MenuStartTest::keepsAnExistingFolderAsItIs() {
    const QString folder = tmp_->path() + "/korvane";
    QVERIFY(QDir().mkdir(folder));
    // 0750 on purpose: an existing folder keeps this mode and is not narrowed to 0700.
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    fs::permissions(folder.toStdString(), open);
    QFile ini(folder + "/korvane.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Tally]\r\nServerPort=9001\r\n");
    ini.close();
    QCOMPARE(korvane::EnterMenuStartFolder(folder.toStdString()), std::string());
    QCOMPARE(QDir::currentPath(), folder);
    QCOMPARE(Mode(folder), open);
    // The relative name is found only because the current folder is now the one holding
    // korvane.ini.
    QVERIFY(QFile::exists("korvane.ini"));
}

void MenuStartTest::unusableFolderIsReportedAndTheDirectoryKept() {
    QFile blocker(tmp_->path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A file standing where the folder should be, and a path running through that file, both fail
    // with the same message prefix and leave the current folder unchanged.
    for (const QString& folder : {tmp_->path() + "/file", tmp_->path() + "/file/korvane"}) {
        const std::string failure = korvane::EnterMenuStartFolder(folder.toStdString());
        QVERIFY2(QString::fromStdString(failure).startsWith("The folder " + folder +
                                                            " for korvane.ini cannot be used: "),
                 failure.c_str());
        QCOMPARE(QDir::currentPath(), oldDir_);
    }
    // An empty path fails too.
    QVERIFY(!korvane::EnterMenuStartFolder({}).empty());
    QCOMPARE(QDir::currentPath(), oldDir_);
}

void MenuStartTest::menuEntrySwitchMovesTheWizard() {
    const QString home = tmp_->path() + "/home";
    const QString start = tmp_->path() + "/start";
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(start));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.remove("XDG_CONFIG_HOME");
    env.insert("XDG_RUNTIME_DIR", tmp_->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess wizard;
    wizard.setProcessEnvironment(env);
    wizard.setWorkingDirectory(start);
    wizard.start(KORVANE_PATH, {korvane::MenuStartSwitch});
    QVERIFY(wizard.waitForStarted(10000));
    const QString folder = home + "/.config/korvane";
    // On Linux /proc/<pid>/cwd links to the process's current folder, so its target shows where
    // the wizard moved, polled for up to 20 s.
    const QString cwd = "/proc/" + QString::number(wizard.processId()) + "/cwd";
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(cwd).symLinkTarget(), folder, 20000);
    QCOMPARE(Mode(folder), fs::perms::owner_all);
    QCOMPARE(wizard.state(), QProcess::Running);
    // The start folder must stay empty, so the wizard wrote nothing where the menu launched it.
    QVERIFY(QDir(start).isEmpty());
    wizard.kill();
    wizard.waitForFinished(10000);
}

// Started from a menu, the box is all the user sees; a log or a terminal gets the reason as well.
void MenuStartTest::unusableFolderGoesToErrorOutputToo() {
    QFile blocker(tmp_->path() + "/home");
    QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the home folder should be
    blocker.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME names a file, so HOME/.config/korvane can never be made.
    env.insert("HOME", blocker.fileName());
    env.remove("XDG_CONFIG_HOME");
    env.insert("XDG_RUNTIME_DIR", tmp_->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess wizard;
    wizard.setProcessEnvironment(env);
    wizard.setWorkingDirectory(tmp_->path());
    wizard.start(KORVANE_PATH, {korvane::MenuStartSwitch});
    QVERIFY(wizard.waitForStarted(10000));
    const QByteArray expected = "korvane: The folder " + QFile::encodeName(blocker.fileName()) +
                                "/.config/korvane for korvane.ini cannot be used: ";
    QByteArray err;
    // readAllStandardError drains what it returns, so the output is gathered across polls; the
    // wait also ends early if the process stops running.
    QTRY_VERIFY_WITH_TIMEOUT((err += wizard.readAllStandardError()).contains(expected) ||
                                 wizard.state() != QProcess::Running,
                             20000);
    QVERIFY2(err.contains(expected), err.constData());
    QCOMPARE(wizard.state(), QProcess::Running);  // the error box waits for the user
    wizard.kill();
    wizard.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(MenuStartTest)
#include "menu_start_test.moc"
