// The head office's window against stand-ins of the branch's and the head office's Tally: the
// inbox and the states of its files, the import from the window (whole, cut by a reset, stopped),
// the target's companies, the settings, a second start and the texts at 100 % and 150 %.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/dialogs.h"
#include "app/file_hand_over.h"
#include "app/instance_guard.h"
#include "app/korvane_application.h"
#include "app/raise_request.h"
#include "office/office_names.h"
#include "office/office_window.h"
#include "ui_office_window.h"
#include "wizard_harness.h"

using namespace korvane;
using namespace korvane::office;
using korvane::test::Screenshot;
using korvane::test::StandIn;

namespace {

const QString Company = QStringLiteral("Korvane Demo Traders");

// The tests that need the stand-in Tally (and korvane-cli against it) are skipped where there is
// none (a Windows build without a native build beside it); the others run everywhere.
#ifdef STANDIN_MISSING
#define REQUIRE_STANDIN() QSKIP(STANDIN_MISSING)
#else
#define REQUIRE_STANDIN() \
    do {                  \
    } while (false)
#endif
constexpr int Wait = 60000;  // ms: an import of a few hundred objects, on a loaded machine

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The objects of each import request that carried some, from the stand-in's log.
QList<int> ImportsLogged(const QString& log) {
    QList<int> objects;
    const QRegularExpression import(QStringLiteral("import '[^']*' of (\\d+) objects"));
    for (auto it = import.globalMatch(log); it.hasNext();) objects << it.next().captured(1).toInt();
    return objects;
}

int Sum(const QList<int>& counts) {
    int sum = 0;
    for (int n : counts) sum += n;
    return sum;
}

// The vouchers in a head office's books file, each counted by its REMOTEID.
QHash<QString, int> VouchersIn(const QString& books) {
    QHash<QString, int> vouchers;
    const QRegularExpression voucher(QStringLiteral("<VOUCHER [^>]*REMOTEID=\"([^\"]*)\""));
    const QString text = QString::fromUtf8(ReadAll(books));
    for (auto it = voucher.globalMatch(text); it.hasNext();) ++vouchers[it.next().captured(1)];
    return vouchers;
}

}  // namespace

class OfficeTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/head-office-XXXXXX")};
    QString inbox_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<OfficeWindow> window_;

    // korvane-cli with the arguments, in the test's folder; its exit code.
    int Cli(const QStringList& args, QString* err = nullptr) {
        QProcess cli;
        cli.setWorkingDirectory(dir_.path());
        cli.start(QStringLiteral(KORVANE_CLI_PATH), args);
        if (!cli.waitForFinished(Wait)) return -1;
        if (err) *err = QString::fromUtf8(cli.readAllStandardError());
        return cli.exitCode();
    }

    // The branch's export of a period into the inbox, by korvane-cli against the stand-in.
    QString Export(const QString& name, const QString& from, const QString& to) {
        StandIn branch({"--seed", "5", "--vouchers", "240", "--company", Company});
        const QString file = inbox_ + QLatin1Char('/') + name;
        QString err;
        const int code = Cli({"export", "--from", from, "--to", to, "--out", file, "--port",
                              branch.Port()},
                             &err);
        if (code != 0) qWarning() << "export ended with" << code << err;
        return file;
    }

    // The head office's Tally, its books in the test's folder.
    std::unique_ptr<StandIn> HeadOffice(const QString& books, const QStringList& extra = {}) {
        auto ho = std::make_unique<StandIn>(
            QStringList{"--books", dir_.filePath(books), "--company", Company} + extra);
        return ho;
    }

    // The head office's Tally and a window on the inbox with that Tally as its target.
    std::unique_ptr<StandIn> WindowOnHeadOffice(const QString& books,
                                                const QStringList& extra = {}) {
        auto ho = HeadOffice(books, extra);
        NewWindow();
        window_->SetInboxFolder(inbox_);
        SetTarget(*ho);
        return ho;
    }

    void NewWindow() {
        window_.reset();
        dialogs_ = std::make_unique<Dialogs>();
        dialogs_->SetScripted(true);
        window_ = std::make_unique<OfficeWindow>(
            *dialogs_, dir_.filePath(QTest::currentTestFunction()) + "/korvane-office.ini");
        window_->show();
    }

    void SetTarget(const StandIn& ho) {
        window_->Form().addressEdit->setText(QStringLiteral("127.0.0.1"));
        window_->Form().portEdit->setText(ho.Port());
        window_->Form().companyCombo->setEditText(Company);
    }

    bool Settled() {
        return QTest::qWaitFor([this] { return !window_->Busy(); }, Wait);
    }

    QString StateOf(const QString& file) {
        const InboxEntry* entry = window_->EntryOf(file);
        return entry ? entry->stateText : QStringLiteral("(no row)");
    }

    bool Is(const QString& file, BranchFileState state) {
        const InboxEntry* entry = window_->EntryOf(file);
        return entry != nullptr && entry->State() == state;
    }

    void Select(const QString& file) {
        QTreeWidget& list = *window_->Form().inboxList;
        list.clearSelection();
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list.topLevelItem(i);
            if (item->data(0, Qt::UserRole).toString() == QFileInfo(file).absoluteFilePath())
                list.setCurrentItem(item);
        }
    }

    // Runs Import on the selected file and waits for the end of the run.
    void ImportAndWait(const QString& file) {
        Select(file);
        QSignalSpy ended(window_.get(), &OfficeWindow::ImportsEnded);
        QTest::mouseClick(window_->Form().importButton, Qt::LeftButton);
        QVERIFY(ended.count() > 0 || ended.wait(Wait));
        QVERIFY(Settled());
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        const QString test = dir_.filePath(QTest::currentTestFunction());
        inbox_ = test + QStringLiteral("/Inbox");
        QVERIFY(QDir().mkpath(inbox_));
        // Each test its own register of imports, for the window and korvane-cli alike (the same
        // export made by two tests is the same file).
        QVERIFY(QDir().mkpath(test + QStringLiteral("/register")));
        qputenv("KORVANE_IMPORT_REGISTER", (test + QStringLiteral("/register")).toUtf8());
    }

    void cleanup() { window_.reset(); }

    // New, damaged, partly imported, imported and imported elsewhere files, made by the real
    // export and import, each with its state; files added to the folder while the window is
    // open appear.
    void inboxShowsTheStatesOfItsFiles() {
        REQUIRE_STANDIN();
        const QString fresh = Export("April-June.dat", "1/4/2024", "30/6/2024");
        const QString imported = Export("April.dat", "1/4/2024", "30/4/2024");
        const QString partly = Export("May.dat", "1/5/2024", "31/5/2024");
        const QString damaged = inbox_ + "/June-cut.dat";
        QByteArray bytes = ReadAll(Export("June.dat", "1/6/2024", "30/6/2024"));
        QFile::remove(inbox_ + "/June.dat");
        QFile cut(damaged);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(bytes.size() / 2));
        cut.close();
        {
            const auto ho = HeadOffice("states-books.xml");
            QCOMPARE(Cli({"import", imported, "--port", ho->Port()}), 0);
        }
        {
            const auto ho = HeadOffice("states-books2.xml",
                                       {"--fault", "reset", "--fault-request", "3"});
            QVERIFY(Cli({"import", partly, "--port", ho->Port()}) != 0);
        }
        const QString elsewhere = Export("March.dat", "1/3/2025", "31/3/2025");
        {
            const QString other = QStringLiteral("Other Books");
            const StandIn ho({"--books", dir_.filePath("states-other.xml"), "--company", other});
            QCOMPARE(Cli({"import", elsewhere, "--port", ho.Port(), "--company", other}), 0);
        }

        NewWindow();
        window_->Form().companyCombo->setEditText(Company);  // the rows' states are of it
        window_->SetInboxFolder(inbox_);
        QVERIFY(Settled());
        QCOMPARE(StateOf(fresh), QStringLiteral("new"));
        QVERIFY2(Is(imported, BranchFileState::Imported), qPrintable(StateOf(imported)));
        QVERIFY2(StateOf(imported).contains("into \"" + Company + "\""),
                 qPrintable(StateOf(imported)));
        QVERIFY2(Is(partly, BranchFileState::PartlyImported), qPrintable(StateOf(partly)));
        QVERIFY2(Is(damaged, BranchFileState::Damaged), qPrintable(StateOf(damaged)));
        QVERIFY2(StateOf(damaged).startsWith("damaged: "), qPrintable(StateOf(damaged)));
        QVERIFY2(Is(elsewhere, BranchFileState::ImportedElsewhere), qPrintable(StateOf(elsewhere)));
        const InboxEntry* april = window_->EntryOf(imported);
        QCOMPARE(april->company, Company);
        QVERIFY2(QRegularExpression(QStringLiteral("^1/4/2024 to [0-9]+/4/2024$"))
                     .match(april->period)
                     .hasMatch(),
                 qPrintable(april->period));
        QVERIFY(april->vouchers > 0 && april->masters > 0);
        // Newest first: the file imported elsewhere was written last.
        QCOMPARE(window_->Form().inboxList->topLevelItem(0)->text(0), QStringLiteral("March.dat"));
        Screenshot(*window_, QStringLiteral("office-inbox"));

        // A file that arrives while the window is open joins the list.
        const QString arrived = Export("July.dat", "1/7/2024", "31/7/2024");
        QVERIFY(QTest::qWaitFor([&] { return window_->EntryOf(arrived); }, Wait));
        QCOMPARE(StateOf(arrived), QStringLiteral("new"));
        QCOMPARE(window_->Form().inboxList->topLevelItemCount(), 6);

        // The window in all its states at once, for the README: the first file imported now.
        const auto ho = HeadOffice("states-books3.xml");
        SetTarget(*ho);
        ImportAndWait(fresh);
        QVERIFY2(Is(fresh, BranchFileState::Imported), qPrintable(StateOf(fresh)));
        Screenshot(*window_, QStringLiteral("office"));
    }

    // An import from the window: the plan, the progress, the table by type; the books hold every
    // voucher once and the row says "imported". A second Import asks before sending again.
    void importFromTheWindowCompletesTheBooks() {
        REQUIRE_STANDIN();
        const QString file = Export("Year.dat", "1/4/2024", "31/3/2025");
        const auto ho = WindowOnHeadOffice("import-books.xml");
        QVERIFY(Settled());
        ImportAndWait(file);
        QVERIFY2(Is(file, BranchFileState::Imported), qPrintable(StateOf(file)));
        const InboxEntry* entry = window_->EntryOf(file);
        const QHash<QString, int> books = VouchersIn(dir_.filePath("import-books.xml"));
        QCOMPARE(static_cast<std::uint64_t>(books.size()), entry->vouchers);
        for (auto it = books.begin(); it != books.end(); ++it) QCOMPARE(it.value(), 1);
        const QString account = window_->Form().accountText->toPlainText();
        QVERIFY2(account.contains("Batches: "), qPrintable(account));
        QVERIFY2(account.contains("VOUCHER: 240 created"), qPrintable(account));
        QCOMPARE(window_->Form().resultTable->item(window_->Form().resultTable->rowCount() - 1, 0)
                     ->text(),
                 QStringLiteral("VOUCHER"));
        QCOMPARE(window_->Form().progressBar->value(), window_->Form().progressBar->maximum());
        Screenshot(*window_, QStringLiteral("office-imported"));

        // Again: the window asks; No sends nothing.
        const int requests = ImportsLogged(ho->StopAndReadLog()).size();
        const auto again = HeadOffice("import-books.xml");
        SetTarget(*again);
        dialogs_->ClearShown();
        dialogs_->SetNextAnswer(BoxAnswer::No);
        ImportAndWait(file);
        QCOMPARE(dialogs_->Shown().size(), std::size_t{1});
        QVERIFY(QString::fromStdString(dialogs_->Shown()[0].text).contains("Import it again?"));
        QVERIFY(ImportsLogged(again->StopAndReadLog()).isEmpty());
        QVERIFY(requests > 0);
    }

    // A reset in the middle leaves the file partly imported; the next Import goes on after the
    // last confirmed batch and completes it, resending no confirmed object.
    void resetInTheMiddleThenImportCompletes() {
        REQUIRE_STANDIN();
        const QString file = Export("Reset.dat", "1/4/2024", "30/9/2024");
        auto ho =
            WindowOnHeadOffice("reset-books.xml", {"--fault", "reset", "--fault-request", "10"});
        QVERIFY(Settled());
        ImportAndWait(file);
        QVERIFY2(Is(file, BranchFileState::PartlyImported), qPrintable(StateOf(file)));
        QVERIFY(dialogs_->Shown().size() == 1);  // the error box, Details tell the rest
        QVERIFY(window_->Form().accountText->toPlainText().contains("Tally is not Running"));
        Screenshot(*window_, QStringLiteral("office-partly-imported"));

        ImportAndWait(file);
        QVERIFY2(Is(file, BranchFileState::Imported), qPrintable(StateOf(file)));
        const QList<int> sent = ImportsLogged(ho->StopAndReadLog());
        const InboxEntry* entry = window_->EntryOf(file);
        // Every object once, and the batch cut by the reset (not confirmed) once more.
        QVERIFY(sent.size() > 10);
        QCOMPARE(static_cast<std::uint64_t>(Sum(sent)),
                 entry->vouchers + entry->masters + static_cast<std::uint64_t>(sent[9]));
        const QHash<QString, int> books = VouchersIn(dir_.filePath("reset-books.xml"));
        QCOMPARE(static_cast<std::uint64_t>(books.size()), entry->vouchers);
    }

    // Stop ends the import after the batch in flight: what Tally took is what the journal holds,
    // and the next Import goes on from there. Keyboard only: Enter imports the selected file,
    // Escape stops.
    void stopEndsAfterTheBatchInFlight() {
        REQUIRE_STANDIN();
        const QString file = Export("Stop.dat", "1/4/2024", "31/3/2025");
        auto ho = WindowOnHeadOffice("stop-books.xml", {"--fault", "slow", "--delay", "0.4"});
        QVERIFY(Settled());
        Select(file);
        window_->activateWindow();
        window_->Form().inboxList->setFocus();
        QSignalSpy ended(window_.get(), &OfficeWindow::ImportsEnded);
        QTest::keyClick(window_->Form().inboxList, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor(
            [&] { return window_->Form().progressBar->value() > 0; }, Wait));
        QVERIFY(window_->Form().stopButton->isEnabled());
        Screenshot(*window_, QStringLiteral("office-importing"));
        QTest::keyClick(window_->Form().inboxList, Qt::Key_Escape);
        QVERIFY(!window_->Form().stopButton->isEnabled());
        QVERIFY(window_->isVisible());  // Escape stopped the import, it did not close
        QVERIFY(ended.count() > 0 || ended.wait(Wait));
        QVERIFY(Settled());
        QVERIFY2(Is(file, BranchFileState::PartlyImported), qPrintable(StateOf(file)));
        const QString account = window_->Form().accountText->toPlainText();
        QVERIFY2(account.contains("The import stopped as asked after "), qPrintable(account));
        QVERIFY2(account.contains("no batch was under way"), qPrintable(account));
        // Every request that reached Tally was confirmed: none was given up in flight.
        const int done = static_cast<int>(window_->EntryOf(file)->import.confirmed);
        QVERIFY(done > 0);
        QTRY_COMPARE_WITH_TIMEOUT(Sum(ImportsLogged(ho->LogSoFar())), done, 5000);

        // The next Import goes on from there: every object reaches Tally once in all.
        ImportAndWait(file);
        QVERIFY2(Is(file, BranchFileState::Imported), qPrintable(StateOf(file)));
        QCOMPARE(static_cast<std::uint64_t>(Sum(ImportsLogged(ho->StopAndReadLog()))),
                 window_->EntryOf(file)->vouchers + window_->EntryOf(file)->masters);
    }

    // Test Connection lists the companies open in the head office's Tally, the selected file's
    // own company chosen.
    void companiesComeFromTally() {
        REQUIRE_STANDIN();
        const QString file = Export("Year.dat", "1/4/2024", "31/3/2025");
        const auto ho = HeadOffice("companies-books.xml", {"--open-company", "Second Books"});
        NewWindow();
        window_->SetInboxFolder(inbox_);
        window_->Form().portEdit->setText(ho->Port());
        window_->Form().companyCombo->setEditText(QString());
        QVERIFY(Settled());
        QTest::mouseClick(window_->Form().testButton, Qt::LeftButton);
        QVERIFY(Settled());
        QComboBox& companies = *window_->Form().companyCombo;
        QStringList listed;
        for (int i = 0; i < companies.count(); ++i) listed << companies.itemText(i);
        QCOMPARE(listed, QStringList({Company, QStringLiteral("Second Books")}));
        QVERIFY2(window_->Form().connectionLabel->text().contains("Second Books"),
                 qPrintable(window_->Form().connectionLabel->text()));
        QCOMPARE(companies.currentText(), QString());
        Select(file);
        QCOMPARE(companies.currentText(), Company);
        Screenshot(*window_, QStringLiteral("office-companies"));
    }

    // Test Connection says plainly what is wrong: the engine's line of where and why, or that
    // Tally has no company open.
    void testConnectionSaysWhatIsWrong() {
        REQUIRE_STANDIN();
        NewWindow();
        QVERIFY(Settled());
        int closed = 0;
        {
            const StandIn gone;  // a port that was free a moment ago, and now nobody's
            closed = gone.Port().toInt();
        }
        window_->Form().portEdit->setText(QString::number(closed));
        QTest::mouseClick(window_->Form().testButton, Qt::LeftButton);
        QVERIFY(Settled());
        const QString said = window_->Form().connectionLabel->text();
        QVERIFY2(said.startsWith(QStringLiteral("Tally is not Running at 127.0.0.1:%1.\n")
                                     .arg(closed)),
                 qPrintable(said));
        QVERIFY2(said.contains("connection refused"), qPrintable(said));
        QTRY_VERIFY(window_->Form().connectionLabel->height() >
                2 * window_->Form().connectionLabel->fontMetrics().height() - 2);
        Screenshot(*window_, QStringLiteral("office-no-tally"));

        // A Tally with no company open answers, and is told so.
        const StandIn empty({"--fault", "no-company"});
        window_->Form().portEdit->setText(empty.Port());
        QTest::mouseClick(window_->Form().testButton, Qt::LeftButton);
        QVERIFY(Settled());
        const QString none = window_->Form().connectionLabel->text();
        QVERIFY2(none.contains("answers, but lists no open company"), qPrintable(none));
        QCOMPARE(window_->Form().companyCombo->count(), 0);
    }

    // A logout (SIGTERM) during an import whose Tally stopped answering waits only the engine's
    // short grace for the answer to the batch in flight, then gives it up and ends the program
    // with 143; what Tally confirmed before stays in the journal.
    void terminationEndsTheImportWithinTheGrace() {
        REQUIRE_STANDIN();
        const QString file = Export("Term.dat", "1/4/2024", "31/3/2025");
        const auto ho =
            WindowOnHeadOffice("term-books.xml", {"--fault", "stall", "--fault-request", "3"});
        std::optional<int> exited;
        window_->SetExit([&](int code) { exited = code; });
        QVERIFY(Settled());
        Select(file);
        QTest::mouseClick(window_->Form().importButton, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return ho->LogSoFar().contains("stalling"); }, Wait));
        QElapsedTimer timer;
        timer.start();
        window_->TerminationRequested(143);
        QVERIFY(QTest::qWaitFor([&] { return exited.has_value(); }, Wait));
        QCOMPARE(*exited, 143);
        QVERIFY2(timer.elapsed() < std::chrono::milliseconds(ImportStopGrace).count() + 2000,
                 qPrintable(QString::number(timer.elapsed())));
        QVERIFY(Settled());
        QVERIFY2(Is(file, BranchFileState::PartlyImported), qPrintable(StateOf(file)));
        QCOMPARE(window_->EntryOf(file)->import.confirmed, std::uint64_t{12});  // 2 batches
        QVERIFY(dialogs_->Shown().empty());
    }

    // A file imported meanwhile by korvane-cli (or another clerk) changes its row by itself.
    void rowsFollowImportsFromElsewhere() {
        REQUIRE_STANDIN();
        const QString file = Export("Cli.dat", "1/4/2024", "30/4/2024");
        const auto ho = WindowOnHeadOffice("cli-books.xml");
        QVERIFY(Settled());
        QCOMPARE(StateOf(file), QStringLiteral("new"));
        QCOMPARE(Cli({"import", file, "--port", ho->Port()}), 0);
        QVERIFY2(QTest::qWaitFor([&] { return Is(file, BranchFileState::Imported); }, Wait),
                 qPrintable(StateOf(file)));
    }

    // Import All New imports every new file, oldest first, and leaves the others alone.
    void importAllNewGoesOldestFirst() {
        REQUIRE_STANDIN();
        const QString older = Export("Older.dat", "1/4/2024", "30/4/2024");
        const QString newer = Export("Newer.dat", "1/5/2024", "31/5/2024");
        const QString done = Export("Done.dat", "1/6/2024", "30/6/2024");
        QFile file(older);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                 QFileDevice::FileModificationTime));
        file.close();
        const auto ho = HeadOffice("all-books.xml");
        QCOMPARE(Cli({"import", done, "--port", ho->Port()}), 0);
        NewWindow();
        SetTarget(*ho);
        window_->SetInboxFolder(inbox_);
        QVERIFY(Settled());
        QSignalSpy ended(window_.get(), &OfficeWindow::ImportsEnded);
        QTest::mouseClick(window_->Form().importAllButton, Qt::LeftButton);
        QVERIFY(ended.count() > 0 || ended.wait(Wait));
        QVERIFY(Settled());
        QVERIFY2(Is(older, BranchFileState::Imported), qPrintable(StateOf(older)));
        QVERIFY2(Is(newer, BranchFileState::Imported), qPrintable(StateOf(newer)));
        const QString account = window_->Form().accountText->toPlainText();
        QVERIFY2(account.indexOf("Older.dat") >= 0 &&
                     account.indexOf("Older.dat") < account.indexOf("Newer.dat"),
                 qPrintable(account));
        QVERIFY2(!account.contains("Done.dat"), qPrintable(account));
        QVERIFY(dialogs_->Shown().empty());
    }

    // A batch that Tally does not confirm: an error box, Tally's own text and the objects of the
    // batch under Details (copied whole by Copy Details) with what to do; the row is partly
    // imported.
    void failedBatchShowsTallysTextAndItsObjects() {
        REQUIRE_STANDIN();
        const QString file = Export("Failed.dat", "1/4/2024", "30/6/2024");
        const auto ho = WindowOnHeadOffice("failed-books.xml",
                                           {"--fault", "import-error", "--fault-request", "9"});
        QVERIFY(Settled());
        ImportAndWait(file);
        QVERIFY2(Is(file, BranchFileState::PartlyImported), qPrintable(StateOf(file)));
        QCOMPARE(dialogs_->Shown().size(), std::size_t{1});
        QCOMPARE(dialogs_->Shown()[0].kind, BoxKind::Error);
        QVERIFY(QString::fromStdString(dialogs_->Shown()[0].text)
                    .contains("Voucher Totals do not match!"));
        const QString account = window_->Form().accountText->toPlainText();
        QVERIFY2(account.contains("Voucher Totals do not match!"), qPrintable(account));
        QVERIFY2(account.contains("The objects of that batch"), qPrintable(account));
        // Every object of the batch (the first 50 vouchers), not only the first few.
        const qsizetype listed =
            account.count(QRegularExpression(QStringLiteral("\n  VOUCHER [A-Za-z]+ [0-9]+ of ")));
        QVERIFY2(listed >= 50, qPrintable(QString::number(listed)));
        QVERIFY2(QRegularExpression(QStringLiteral("\n  VOUCHER [A-Za-z]+ [0-9]+ of 20[0-9]{6}"))
                     .match(account)
                     .hasMatch(),
                 qPrintable(account));
        QVERIFY2(account.contains("run the import again"), qPrintable(account));
        QTest::mouseClick(window_->Form().copyButton, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), account);
        Screenshot(*window_, QStringLiteral("office-failed-batch"));
    }

    // Files dropped onto the window join the list, wherever they lie.
    void droppedFilesJoinTheList() {
        NewWindow();
        const QString file = dir_.filePath("Dropped.dat");
        QFile dropped(file);
        QVERIFY(dropped.open(QIODevice::WriteOnly));
        dropped.write("not a branch file\r\n");
        dropped.close();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &drop);
        QVERIFY(QTest::qWaitFor([&] { return window_->EntryOf(file) != nullptr; }, Wait));
        QVERIFY(Is(file, BranchFileState::Damaged));
        QCOMPARE(window_->Form().inboxList->currentItem()->text(0), QStringLiteral("Dropped.dat"));
    }

    // The inbox folder and the target are kept in the settings file for the next start.
    void settingsAreKept() {
        NewWindow();
        window_->SetInboxFolder(inbox_);
        window_->Form().portEdit->setText(QStringLiteral("9123"));
        window_->resize(1000, 700);
        window_->move(40, 30);
        QTRY_COMPARE(window_->size(), QSize(1000, 700));
        const QRect place = window_->geometry();
        window_->close();
        QVERIFY(Settled());
        NewWindow();
        QCOMPARE(QDir::fromNativeSeparators(window_->Form().folderEdit->text()), inbox_);
        QCOMPARE(window_->Form().portEdit->text(), QStringLiteral("9123"));
        QCOMPARE(window_->geometry(), place);
    }

    // A settings file that cannot be written is told once, and what was chosen still holds.
    void unsavedSettingsAreToldOnce() {
        QVERIFY(QDir().mkpath(dir_.filePath(QTest::currentTestFunction()) +
                              "/korvane-office.ini"));  // a folder where the file would go
        NewWindow();
        window_->SetInboxFolder(inbox_);
        window_->SetInboxFolder(inbox_);
        const QStringList boxes = korvane::test::Boxes(*dialogs_);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith("The settings cannot be saved in ") &&
                     boxes[0].contains("korvane-office.ini: it cannot be written there"),
                 qPrintable(boxes[0]));
        QCOMPARE(QDir::fromNativeSeparators(window_->Form().folderEdit->text()), inbox_);
    }

    // A second start of korvane-office hands its file to this copy and ends at once.
    void secondStartHandsItsFilesOver() {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        korvane::test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        InstanceGuard guard = InstanceGuard::ForProgram(OfficeGuardName);
        QVERIFY(guard.Held());
        NewWindow();
        RaiseRequests requests(guard.Lock());
        ServeSecondStarts(requests, *window_, guard.Lock());
        const QString file = inbox_ + "/Handed.dat";
        QFile handed(file);
        QVERIFY(handed.open(QIODevice::WriteOnly));
        handed.write("not a branch file\r\n");
        handed.close();

        QProcess second;
        second.setWorkingDirectory(inbox_);
        second.start(QStringLiteral(KORVANE_OFFICE_PATH), {QStringLiteral("Handed.dat")});
        QVERIFY(second.waitForFinished(Wait));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(QTest::qWaitFor([&] { return window_->EntryOf(file) != nullptr; }, Wait));
        QVERIFY(Is(file, BranchFileState::Damaged));
        QVERIFY(TakeHandedOverFiles(guard.Lock()).isEmpty());  // taken, not left behind

        // Several second starts before the running copy takes their files: in the order of the
        // starts, each file once.
        const QString a = inbox_ + "/A.dat", b = inbox_ + "/B.dat", c = inbox_ + "/C.dat";
        QVERIFY(HandOverFiles(guard.Lock(), {a, b}));
        QTest::qWait(5);  // the hand-over files are named by the millisecond
        QVERIFY(HandOverFiles(guard.Lock(), {b, c}));
        QCOMPARE(TakeHandedOverFiles(guard.Lock()), QStringList({a, b, c}));
        QVERIFY(TakeHandedOverFiles(guard.Lock()).isEmpty());
    }

    // Every label and button shows its whole text at 100 % and with the text half as large
    // again (as at 150 % scale, where the fonts grow and a fixed size would not); the window's
    // mnemonics are all different.
    void textsFitAndMnemonicsDiffer_data() {
        QTest::addColumn<int>("percent");
        QTest::newRow("100 %") << 100;
        QTest::newRow("150 %") << 150;
    }
    void textsFitAndMnemonicsDiffer() {
        QFETCH(int, percent);
        const QFont normal = QApplication::font();
        QFont font = normal;
        font.setPixelSize(normal.pixelSize() * percent / 100);
        QApplication::setFont(font);
        const auto restore = qScopeGuard([&] { QApplication::setFont(normal); });
        NewWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QSet<QChar> mnemonics;
        for (QWidget* widget : window_->findChildren<QWidget*>()) {
            QString text;
            if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
            if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
            if (text.isEmpty() || !widget->isVisible()) continue;
            const int amp = text.indexOf(QLatin1Char('&'));
            if (amp >= 0) {
                const QChar key = text[amp + 1].toLower();
                QVERIFY2(!mnemonics.contains(key), qPrintable("mnemonic used twice: " + text));
                mnemonics.insert(key);
            }
            QString shown = text;
            shown.remove(QLatin1Char('&'));
            if (qobject_cast<QLabel*>(widget) && static_cast<QLabel*>(widget)->wordWrap()) continue;
            QVERIFY2(widget->width() >= widget->fontMetrics().horizontalAdvance(shown),
                     qPrintable(QStringLiteral("'%1' does not fit: %2 < %3")
                                    .arg(shown)
                                    .arg(widget->width())
                                    .arg(widget->fontMetrics().horizontalAdvance(shown))));
        }
        QVERIFY(mnemonics.size() >= 14);
        // The list's headings too (the last column takes the rest of the width).
        const QHeaderView& header = *window_->Form().inboxList->header();
        const QTreeWidgetItem& headings = *window_->Form().inboxList->headerItem();
        for (int column = 0; column + 1 < header.count(); ++column) {
            const int needed = header.fontMetrics().horizontalAdvance(headings.text(column));
            QVERIFY2(header.sectionSize(column) >= needed,
                     qPrintable(QStringLiteral("heading '%1' does not fit: %2 < %3")
                                    .arg(headings.text(column))
                                    .arg(header.sectionSize(column))
                                    .arg(needed)));
        }
        Screenshot(*window_, QStringLiteral("office-text-%1").arg(percent));
    }
};

int main(int argc, char** argv) {
    KorvaneApplication app(argc, argv);
    app.setApplicationName(QString::fromUtf8(OfficeAppName));
    OfficeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "office_test.moc"
