// The menu start on Windows: the per-user folder is %APPDATA%\Korvane, made where missing.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include <cstdlib>

#include "app/menu_start.h"

class MenuStartWinTest : public QObject {
    Q_OBJECT
private slots:
    void folder_data();
    void folder();
    void makesMissingFoldersAndEntersThem();
    void unusableFolderIsReportedAndTheDirectoryKept();
};

void MenuStartWinTest::folder_data() {
    QTest::addColumn<QString>("appData");
    QTest::addColumn<QString>("expected");
    // Each row sets APPDATA and expects the Korvane folder beneath it.
    QTest::newRow("roaming folder") << R"(C:\Users\clerk\AppData\Roaming)"
                                    << R"(C:\Users\clerk\AppData\Roaming\Korvane)";
    // A user name outside the ANSI code page still names the right folder.
    QTest::newRow("user name beyond ANSI") << R"(C:\Users\Брэнч\AppData\Roaming)"
                                           << R"(C:\Users\Брэнч\AppData\Roaming\Korvane)";
    // With APPDATA unset the folder is empty.
    QTest::newRow("not set") << QString() << QString();
}

void MenuStartWinTest::folder() {
    QFETCH(QString, appData);
    QFETCH(QString, expected);
    // Set in UTF-16: this test program's ANSI code page cannot hold every name.
    const wchar_t* old = _wgetenv(L"APPDATA");
    // The value is copied before _wputenv_s, because setting the variable can invalidate the
    // pointer that _wgetenv returned.
    const std::wstring saved = old ? old : L"";
    _wputenv_s(L"APPDATA", appData.toStdWString().c_str());  // empty: removed
    const QString folder = QString::fromStdWString(korvane::MenuStartFolder().wstring());
    // APPDATA is restored before the comparison, since a failing QCOMPARE returns from the
    // function; an empty saved value removes the variable again.
    _wputenv_s(L"APPDATA", saved.c_str());
    QCOMPARE(folder, expected);
}

void MenuStartWinTest::makesMissingFoldersAndEntersThem() {
    QTemporaryDir tmp;
    const QString oldDir = QDir::currentPath();
    const QString folder = tmp.path() + "/Roaming/Korvane";
    QCOMPARE(korvane::EnterMenuStartFolder(folder.toStdWString()), std::string());
    QCOMPARE(QDir::currentPath(), folder);
    // The next start finds everything in place.
    QDir::setCurrent(oldDir);
    QCOMPARE(korvane::EnterMenuStartFolder(folder.toStdWString()), std::string());
    QCOMPARE(QDir::currentPath(), folder);
    // The old folder is entered again so QTemporaryDir can delete its folder; Windows will not
    // remove a folder that is a process's current directory.
    QDir::setCurrent(oldDir);
}

void MenuStartWinTest::unusableFolderIsReportedAndTheDirectoryKept() {
    QTemporaryDir tmp;
    const QString oldDir = QDir::currentPath();
    QFile blocker(tmp.path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Both a file in place of the folder and a path through that file must fail with the same
    // message, without moving the current folder.
    for (const QString& folder : {tmp.path() + "/file", tmp.path() + "/file/Korvane"}) {
        const std::string failure = korvane::EnterMenuStartFolder(folder.toStdWString());
        QVERIFY2(QString::fromStdString(failure).contains(" for korvane.ini cannot be used: "),
                 failure.c_str());
        QCOMPARE(QDir::currentPath(), oldDir);
    }
    // An empty path is reported as unusable too.
    QVERIFY(!korvane::EnterMenuStartFolder({}).empty());
    QCOMPARE(QDir::currentPath(), oldDir);
}

QTEST_GUILESS_MAIN(MenuStartWinTest)
#include "menu_start_win_test.moc"
