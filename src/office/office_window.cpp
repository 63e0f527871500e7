/*
 * Drives the inbox window. It lists branch files from the inbox folder plus files added by hand,
 * reads each one on reader_ and shows the result as a row, and asks the target for its open
 * companies through asker_. It imports queued files one at a time through the session. A file
 * watcher and two single-shot timers coalesce changes: the inbox folder or a watched file triggers
 * Rescan, while the register folder or the company choice triggers RefreshStates. Rows, entries_
 * and signatures_ are keyed by absolute path; the queue, importing_ and the closing flags order
 * the imports and the shutdown.
 */
#include "office/office_window.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>
#include <QScreen>
#include <algorithm>

#include "app/dialogs.h"
#include "app/file_hand_over.h"
#include "app/raise_request.h"
#include "core/import/import_register.h"
#include "core/settings/port_text.h"
#include "ui_office_window.h"

namespace korvane::office {

namespace {

// The column order of the inbox list. StateColumn comes last and is the stretched column, so loops
// up to it resize every other column.
enum Column { FileColumn, ReceivedColumn, CompanyColumn, PeriodColumn, VouchersColumn,
              MastersColumn, StateColumn };

// The extension of branch files (the export's BranchData.dat); the inbox lists these.
const QStringList BranchFilePatterns{QStringLiteral("*.dat")};

// Grouped with English separators whatever the system locale: 12345 shows as 12,345.
QString Count(std::uint64_t n) { return QLocale(QLocale::English).toString(qulonglong(n)); }

// What a row's file looked like when it was read: a change means the row is read again.
QString SignatureOf(const QString& path) {
    const QFileInfo file(path);
    // Size plus modification time in milliseconds, so a file rewritten with the same size but a
    // later time still counts as changed.
    return QStringLiteral("%1 %2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch());
}

QString TimeLeft(double seconds) {
    // Under 90 s the time is shown in seconds, under 90 min in whole minutes, otherwise in hours
    // to one decimal. For example, 4000 s gives about 67 min left and 7200 s gives about 2.0 h
    // left.
    if (seconds < 90) return QStringLiteral("%1 s left").arg(qRound(seconds));
    if (seconds < 90 * 60) return QStringLiteral("about %1 min left").arg(qRound(seconds / 60));
    return QStringLiteral("about %1 h left").arg(seconds / 3600, 0, 'f', 1);
}

}  // namespace

OfficeWindow::OfficeWindow(Dialogs& dialogs, const QString& settingsPath, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::OfficeWindow>()), dialogs_(dialogs),
      settings_(settingsPath) {
    ui_->setupUi(this);
    // The flags of a plain top-level window with minimise and maximise buttons, although the class
    // is a dialog.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    ui_->importButton->setDefault(true);
    ui_->inboxList->header()->setStretchLastSection(true);
    for (int column = 0; column < StateColumn; ++column)
        ui_->inboxList->resizeColumnToContents(column);  // the headings whole, rows or none
    ui_->resultTable->verticalHeader()->hide();
    ui_->resultTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    ui_->resultTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui_->progressBar->setRange(0, 1);
    ui_->progressBar->setValue(0);

    ui_->folderEdit->setText(QDir::toNativeSeparators(settings_.InboxFolder()));
    ui_->addressEdit->setText(settings_.Address());
    ui_->portEdit->setText(settings_.Port());
    ui_->companyCombo->setEditText(settings_.Company());
    // When no stored geometry can be restored, the window is centred on the primary screen's
    // available area instead.
    if (!restoreGeometry(settings_.Geometry())) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }

    // Both timers restart on every trigger, so a burst of changes within 300 ms leads to a single
    // rescan or state refresh after the last one.
    rescanTimer_.setSingleShot(true);
    rescanTimer_.setInterval(300);  // a file being copied in changes many times
    connect(&rescanTimer_, &QTimer::timeout, this, &OfficeWindow::Rescan);
    stateTimer_.setSingleShot(true);
    stateTimer_.setInterval(300);
    connect(&stateTimer_, &QTimer::timeout, this, &OfficeWindow::RefreshStates);
    // The register of imports changes with every import, also one by korvane-cli or another
    // clerk; the inbox folder when files come and go.
    register_ = QString::fromStdString(ImportRegisterFolder());
    // One handler serves every watched folder: the register folder only re-reads states from the
    // journal, while any other folder (the inbox) rescans the files.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& dir) {
        if (dir == register_)
            stateTimer_.start();
        else
            rescanTimer_.start();
    });
    // Another company changes the target, so every state is read again once the typing pauses.
    connect(ui_->companyCombo, &QComboBox::currentTextChanged, &stateTimer_,
            qOverload<>(&QTimer::start));
    // A watched file that changes is caught by the rescan through its new signature.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, &rescanTimer_,
            qOverload<>(&QTimer::start));

    connect(ui_->chooseFolderButton, &QPushButton::clicked, this, &OfficeWindow::ChooseFolder);
    connect(ui_->openFileButton, &QPushButton::clicked, this, &OfficeWindow::OpenFiles);
    connect(ui_->testButton, &QPushButton::clicked, this, &OfficeWindow::TestConnection);
    connect(ui_->importButton, &QPushButton::clicked, this, &OfficeWindow::ImportSelected);
    connect(ui_->importAllButton, &QPushButton::clicked, this, &OfficeWindow::ImportAllNew);
    // Stop is connected before UpdateButtons, so the buttons are recomputed after the stop was
    // asked for and the Stop button greys out.
    connect(ui_->stopButton, &QPushButton::clicked, &session_, &ImportSession::Stop);
    connect(ui_->stopButton, &QPushButton::clicked, this, &OfficeWindow::UpdateButtons);
    connect(ui_->copyButton, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(ui_->accountText->toPlainText());
    });
    connect(ui_->closeButton, &QPushButton::clicked, this, &QWidget::close);
    // What Tally said is of the address and port it was said for.
    for (QLineEdit* edit : {ui_->addressEdit, ui_->portEdit}) {
        // Clearing openCompanies_ also drops the GUIDs that StateTarget would match against.
        connect(edit, &QLineEdit::textChanged, this, [this] {
            ui_->connectionLabel->clear();
            openCompanies_.clear();
        });
    }
    connect(ui_->inboxList, &QTreeWidget::itemSelectionChanged, this,
            &OfficeWindow::OnSelectionChanged);
    connect(ui_->inboxList, &QTreeWidget::itemDoubleClicked, this, &OfficeWindow::ImportSelected);
    connect(&session_, &ImportSession::Line, this, &OfficeWindow::OnLine);
    connect(&session_, &ImportSession::Progress, this, &OfficeWindow::OnProgress);
    connect(&session_, &ImportSession::Finished, this, &OfficeWindow::OnFinished);

    // The first scan runs before the window is shown; its rows arrive later, as the reads finish.
    Rescan();
    UpdateButtons();
    // The companies of the target, for the list to choose from.
    QTimer::singleShot(0, this, &OfficeWindow::TestConnection);
}

// This only asks for a stop after the batch in flight; the session's own destructor then abandons
// the run.
OfficeWindow::~OfficeWindow() { session_.Stop(); }

void OfficeWindow::TerminationRequested(int exitCode) {
    // The exit code is kept so that StartNext can finish the termination once the run returns.
    terminateWith_ = exitCode;
    // Queued files are dropped so that no further import starts.
    queue_.clear();
    if (session_.Running()) {
        session_.Abandon();  // StartNext ends the loop once the run has returned
        return;
    }
    // Saves the target and the geometry as closeEvent does, before handing the exit code to exit_.
    SaveTarget();
    settings_.SetGeometry(saveGeometry());
    exit_(exitCode);
}

void OfficeWindow::BringToFront() {
    // A minimised window is restored first; raise and activateWindow then bring it to the front.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

// --- The inbox ---------------------------------------------------------------------------

void OfficeWindow::ChooseFolder() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("The folder where branch files arrive"), settings_.InboxFolder());
    // Cancelling the dialog returns an empty string and changes nothing.
    if (!folder.isEmpty()) SetInboxFolder(folder);
}

void OfficeWindow::SetInboxFolder(const QString& folder) {
    const QString old = settings_.InboxFolder();
    // The old folder stops being watched; Rescan starts watching the new one.
    if (!old.isEmpty()) watcher_.removePath(old);
    // The path is cleaned before it is stored; a failed save is reported, but only once.
    TellIfUnsaved(settings_.SetInboxFolder(QDir::cleanPath(folder)));
    ui_->folderEdit->setText(QDir::toNativeSeparators(settings_.InboxFolder()));
    Rescan();
}

void OfficeWindow::OpenFiles() {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Open branch files"), settings_.InboxFolder(),
        QStringLiteral("Branch files (*.dat);;All files (*)"));
    AddFiles(files);
}

void OfficeWindow::AddFiles(const QStringList& paths) {
    QString last;
    for (const QString& given : paths) {
        const QFileInfo info(given);
        // Folders and missing paths are reported in the account and skipped.
        if (!info.isFile()) {
            OnLine(QStringLiteral("%1 is not a file; it is left out.")
                       .arg(QDir::toNativeSeparators(given)));
            continue;
        }
        last = info.absoluteFilePath();
        // Paths are made absolute so that a file named twice, or also found in the inbox folder,
        // gets only one row.
        if (!extraFiles_.contains(last)) extraFiles_.append(last);
    }
    Rescan();
    // Only the last valid file is selected; if none was valid, the selection stays as it was.
    if (!last.isEmpty()) SelectPath(last);
}

void OfficeWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // The drag is accepted when at least one URL is a local file; any others are skipped at the
    // drop.
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }))
        event->acceptProposedAction();
}

void OfficeWindow::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.append(url.toLocalFile());
    AddFiles(files);
    event->acceptProposedAction();
}

void OfficeWindow::Rescan() {
    // The register folder may have appeared since the last scan, so each rescan tries to watch it.
    WatchRegister();
    QStringList files;
    const QString folder = settings_.InboxFolder();
    if (!folder.isEmpty()) {
        const QDir dir(folder);
        if (dir.exists()) {
            // A folder that does not exist lists no files, so the rows of its files are removed
            // below.
            if (!watcher_.directories().contains(folder)) watcher_.addPath(folder);
            for (const QFileInfo& info : dir.entryInfoList(BranchFilePatterns, QDir::Files))
                files.append(info.absoluteFilePath());
        }
    }
    // Files added by hand stay listed only while they exist and are not already in the inbox
    // folder.
    for (const QString& extra : extraFiles_)
        if (!files.contains(extra) && QFileInfo(extra).isFile()) files.append(extra);

    // Rows of files that went away go too.
    for (int i = ui_->inboxList->topLevelItemCount() - 1; i >= 0; --i) {
        // Walking backwards keeps the indices of rows not yet visited valid while rows are taken
        // out.
        const QString path = ui_->inboxList->topLevelItem(i)->data(0, Qt::UserRole).toString();
        if (files.contains(path)) continue;
        delete ui_->inboxList->takeTopLevelItem(i);
        // Removing the signature also marks any read still under way for this path as stale, and
        // Accept then discards its result.
        entries_.remove(path);
        signatures_.remove(path);
        watcher_.removePath(path);
    }
    for (const QString& path : files) {
        const QString signature = SignatureOf(path);
        // An unchanged size and time means the row is current and the file is not read again; a
        // new path has no stored signature and is always read.
        if (signatures_.value(path) == signature) continue;
        signatures_[path] = signature;
        if (!watcher_.files().contains(path)) watcher_.addPath(path);
        Read(path);
    }
}

void OfficeWindow::WatchRegister() {
    // The register's folder is made by the first import of all.
    if (!register_.isEmpty() && !watcher_.directories().contains(register_) &&
        QFileInfo(register_).isDir())
        watcher_.addPath(register_);
}

void OfficeWindow::Read(const QString& path) {
    // readsPending_ counts the reads in flight for Busy; Accept decrements it when the result
    // comes back.
    ++readsPending_;
    if (QTreeWidgetItem* item = ItemOf(path))
        item->setText(StateColumn, QStringLiteral("reading..."));
    // The state target is taken here, before the work is posted, because StateTarget reads
    // widgets.
    reader_.Post(
        this, [path, target = StateTarget()] { return ReadInboxEntry(path, target); },
        [this](const InboxEntry& entry) { Accept(entry); });
}

void OfficeWindow::Accept(const InboxEntry& entry) {
    // The count is decremented before the stale check, so a result that is dropped still ends its
    // pending read.
    --readsPending_;
    // A file that went away meanwhile has no row any more.
    if (!signatures_.contains(entry.path)) return;
    entries_[entry.path] = entry;
    ShowEntry(entry);
    // EntryRead lets SelectPath select a row that did not exist yet when it was asked for.
    emit EntryRead(entry.path);
}

std::optional<korvane::ImportTarget> OfficeWindow::StateTarget() const {
    const QString company = ui_->companyCombo->currentText().trimmed();
    // With no company typed, nullopt asks for the state against any target.
    if (company.isEmpty()) return std::nullopt;
    korvane::ImportTarget target;
    target.server = (ui_->addressEdit->text().trimmed() + QLatin1Char(':') +
                     ui_->portEdit->text().trimmed())
                        .toStdString();
    target.company = company.toStdString();
    // The GUID is filled in only when a company from the last check matches by normalised name; if
    // several match, the last one wins.
    for (const OpenCompany& open : openCompanies_) {
        if (NormalisedCompanyName(open.name) == NormalisedCompanyName(target.company))
            target.companyGuid = open.guid;
    }
    return target;
}

void OfficeWindow::RefreshStates() {
    // One background job is posted per known entry, and each result goes through Accept like a
    // fresh read.
    for (const InboxEntry& entry : entries_) RefreshState(entry.path);
}

void OfficeWindow::RefreshState(const QString& path) {
    const auto found = entries_.constFind(path);
    if (found == entries_.constEnd()) return;
    ++readsPending_;
    reader_.Post(
        this, [entry = found.value(), target = StateTarget()] {
            return WithImportState(entry, target);
        },
        [this](const InboxEntry& read) { Accept(read); });
}

QTreeWidgetItem* OfficeWindow::ItemOf(const QString& path) const {
    for (int i = 0; i < ui_->inboxList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ui_->inboxList->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString() == path) return item;
    }
    return nullptr;
}

void OfficeWindow::ShowEntry(const InboxEntry& entry) {
    QTreeWidget& list = *ui_->inboxList;
    QTreeWidgetItem* item = ItemOf(entry.path);
    // The selection and current state are remembered because the item is taken out and inserted
    // again at its sorted place.
    const bool selected = item != nullptr && item->isSelected();
    const bool current = item != nullptr && list.currentItem() == item;
    if (item != nullptr) {
        list.takeTopLevelItem(list.indexOfTopLevelItem(item));
    } else {
        item = new QTreeWidgetItem;
        item->setData(0, Qt::UserRole, entry.path);
    }
    const QFileInfo info(entry.path);
    item->setText(FileColumn, info.fileName());
    item->setToolTip(FileColumn, QDir::toNativeSeparators(entry.path));
    item->setText(ReceivedColumn, entry.received.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    item->setText(CompanyColumn, entry.company);
    item->setText(PeriodColumn, entry.period);
    const bool counted = entry.Importable();
    item->setText(VouchersColumn, counted ? Count(entry.vouchers) : QString());
    item->setText(MastersColumn, counted ? Count(entry.masters) : QString());
    item->setTextAlignment(VouchersColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(MastersColumn, Qt::AlignRight | Qt::AlignVCenter);
    // The row being imported keeps its importing label even if a state refresh arrives in the
    // meantime.
    item->setText(StateColumn, entry.path == importing_ ? QStringLiteral("importing...")
                                                        : entry.stateText);
    // The tooltip gives the engine's reason when there is one, and the state line otherwise.
    item->setToolTip(StateColumn, entry.import.reason.empty()
                                      ? entry.stateText
                                      : QString::fromStdString(entry.import.reason));

    // Newest first.
    int at = 0;
    // Rows are kept newest first: the entry goes before the first row whose file was received
    // earlier, so among equal times it goes after the existing rows.
    while (at < list.topLevelItemCount()) {
        const QString other = list.topLevelItem(at)->data(0, Qt::UserRole).toString();
        if (entries_.value(other).received < entry.received) break;
        ++at;
    }
    list.insertTopLevelItem(at, item);
    item->setSelected(selected);
    // NoUpdate restores the current item without changing the selection just set.
    if (current) list.setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    // Every column except the stretched state column is fitted to the new contents.
    for (int column = 0; column < StateColumn; ++column) list.resizeColumnToContents(column);
    UpdateButtons();
}

void OfficeWindow::SelectPath(const QString& path) {
    if (QTreeWidgetItem* item = ItemOf(path)) {
        ui_->inboxList->setCurrentItem(item);
        return;
    }
    // Not read yet: selected once its row appears.
    auto* connection = new QMetaObject::Connection;
    *connection = connect(this, &OfficeWindow::EntryRead, this, [this, path, connection](
                                                                  const QString& read) {
        if (read != path) return;
        disconnect(*connection);
        delete connection;
        if (QTreeWidgetItem* item = ItemOf(path)) ui_->inboxList->setCurrentItem(item);
    });
}

const InboxEntry* OfficeWindow::EntryOf(const QString& path) const {
    // The lookup is by absolute path, matching the keys that Rescan and AddFiles store.
    const auto found = entries_.find(QFileInfo(path).absoluteFilePath());
    return found == entries_.end() ? nullptr : &found.value();
}

bool OfficeWindow::Busy() const {
    // Busy covers every source of pending work, including timers that are about to fire.
    return readsPending_ > 0 || checking_ || session_.Running() || !queue_.isEmpty() ||
           rescanTimer_.isActive() || stateTimer_.isActive();
}

void OfficeWindow::OnSelectionChanged() {
    PreselectCompany();
    UpdateButtons();
}

// --- The target --------------------------------------------------------------------------

bool OfficeWindow::ReadTarget(TallyTarget& target) {
    // Fills target only when both fields are valid. On failure it shows an error, focuses the
    // field at fault and returns false, leaving target as it was.
    const QString address = ui_->addressEdit->text().trimmed();
    const std::optional<std::int32_t> port =
        TryPortTextToInt(ui_->portEdit->text().trimmed().toStdString());
    if (address.isEmpty()) {
        dialogs_.Error("Enter the address of the head office's Tally (for example 127.0.0.1).");
        ui_->addressEdit->setFocus();
        return false;
    }
    // A port that cannot be read, or one outside 1 to 65535, is refused: both 0 and 70000 fail.
    if (!port || *port < 1 || *port > 65535) {
        dialogs_.Error("The port must be a whole number from 1 to 65535 (Tally's is often "
                       "9000).");
        ui_->portEdit->setFocus();
        return false;
    }
    target.address = address;
    target.port = *port;
    target.company = ui_->companyCombo->currentText().trimmed();
    return true;
}

bool OfficeWindow::SaveTarget() {
    // Stores the fields as typed, even when they are not valid; the result says whether the file
    // was written.
    return settings_.SetTarget(ui_->addressEdit->text().trimmed(),
                               ui_->portEdit->text().trimmed(),
                               ui_->companyCombo->currentText().trimmed());
}

void OfficeWindow::TellIfUnsaved(bool saved) {
    // Once a session: the settings still hold until the window closes.
    if (saved || unsavedTold_) return;
    unsavedTold_ = true;
    dialogs_.Error("The settings cannot be saved in " +
                   QDir::toNativeSeparators(settings_.Path()).toStdString() + ": " +
                   settings_.WriteError().toStdString() +
                   ". The inbox folder and the Tally chosen now hold until this window is "
                   "closed; the next start begins without them.");
}

void OfficeWindow::TestConnection() {
    TallyTarget target;
    // A check already in flight, or a target that cannot be read, ends here without asking again.
    if (checking_ || !ReadTarget(target)) return;
    TellIfUnsaved(SaveTarget());
    checking_ = true;
    ui_->connectionLabel->setText(QStringLiteral("Asking Tally at %1:%2...")
                                      .arg(target.address)
                                      .arg(target.port));
    UpdateButtons();
    // The check runs through asker_, apart from the file reads on reader_, and ShowCheck receives
    // its result.
    asker_.Post(
        this, [target] { return CheckTally(target.address, target.port); },
        [this](const TallyCheck& check) { ShowCheck(check); });
}

void OfficeWindow::ShowCheck(const TallyCheck& check) {
    checking_ = false;
    openCompanies_ = check.companies;
    ui_->connectionLabel->setText(check.text);
    // The typed company is kept across the refill. The signal blocker stops the clearing and the
    // refill from each starting a state refresh; a single refresh is started below instead.
    const QString chosen = ui_->companyCombo->currentText();
    const QSignalBlocker quiet(ui_->companyCombo);
    ui_->companyCombo->clear();
    for (const OpenCompany& open : check.companies)
        ui_->companyCombo->addItem(QString::fromStdString(open.name));
    ui_->companyCombo->setEditText(chosen);
    stateTimer_.start();  // the GUIDs tell the target's books apart
    PreselectCompany();
    UpdateButtons();
}

void OfficeWindow::PreselectCompany() {
    const QList<QTreeWidgetItem*> selected = ui_->inboxList->selectedItems();
    // A company is suggested only for a single selected row; with none or several selected, the
    // choice is left alone.
    if (selected.size() != 1) return;
    const InboxEntry* entry = EntryOf(selected.front()->data(0, Qt::UserRole).toString());
    if (entry == nullptr || entry->company.isEmpty()) return;
    const std::string own = NormalisedCompanyName(entry->company.toStdString());
    for (const OpenCompany& open : openCompanies_) {
        // The first open company whose normalised name equals the file's company is chosen; if
        // none matches, the combo is left alone.
        if (NormalisedCompanyName(open.name) == own) {
            ui_->companyCombo->setCurrentText(QString::fromStdString(open.name));
            return;
        }
    }
}

// --- The import --------------------------------------------------------------------------

void OfficeWindow::ImportSelected() {
    QStringList files;
    // Walking from the bottom up imports the oldest selected file first.
    for (int i = ui_->inboxList->topLevelItemCount() - 1; i >= 0; --i) {
        const QTreeWidgetItem* item = ui_->inboxList->topLevelItem(i);
        if (item->isSelected()) files.append(item->data(0, Qt::UserRole).toString());
    }
    if (files.isEmpty()) {
        dialogs_.Information("Select the branch file to import in the list first.");
        return;
    }
    StartQueue(files);
}

void OfficeWindow::ImportAllNew() {
    QStringList files;
    for (int i = ui_->inboxList->topLevelItemCount() - 1; i >= 0; --i) {  // oldest first
        const QString path = ui_->inboxList->topLevelItem(i)->data(0, Qt::UserRole).toString();
        const InboxEntry* entry = EntryOf(path);
        // Only entries already read and in the New state are queued; rows still being read are
        // skipped.
        if (entry != nullptr && entry->State() == BranchFileState::New) files.append(path);
    }
    if (files.isEmpty()) {
        dialogs_.Information("There is no new branch file in the list.");
        return;
    }
    StartQueue(files);
}

void OfficeWindow::StartQueue(const QStringList& files) {
    // Ignored while an import runs or files are still queued, so that only one queue exists at a
    // time.
    if (session_.Running() || !queue_.isEmpty()) return;
    // The target is read once, into target_, for the whole queue.
    if (!ReadTarget(target_)) return;
    TellIfUnsaved(SaveTarget());
    ui_->accountText->clear();
    ui_->resultTable->setRowCount(0);
    for (const QString& path : files) {
        const InboxEntry* entry = EntryOf(path);
        const QString name = QFileInfo(path).fileName();
        // Entries not read yet are queued anyway; entries read as not importable are reported and
        // skipped.
        if (entry != nullptr && !entry->Importable()) {
            OnLine(QStringLiteral("%1 is left out: %2").arg(name, entry->stateText));
            continue;
        }
        queue_.append(path);
    }
    StartNext();
}

void OfficeWindow::StartNext() {
    // An empty queue is the one place where imports end: it reports the end, then finishes a
    // pending termination or a close that was asked for during the run.
    if (queue_.isEmpty()) {
        UpdateButtons();
        emit ImportsEnded();
        if (terminateWith_) {
            TerminationRequested(*terminateWith_);
        } else if (closeWhenIdle_) {
            close();
        }
        return;
    }
    const QString path = queue_.takeFirst();
    const InboxEntry* entry = EntryOf(path);
    bool again = false;
    // An already imported file asks first; answering No logs it and moves straight on to the next
    // file.
    if (entry != nullptr && entry->State() == BranchFileState::Imported) {
        again = dialogs_.AskYesNo(QFileInfo(path).fileName().toStdString() + " was " +
                                      entry->stateText.toStdString() +
                                      ".\rImport it again? Tally alters what it knows in place; "
                                      "a voucher without REMOTEID or GUID is booked twice.");
        if (!again) {
            OnLine(QStringLiteral("%1: not imported again.").arg(QFileInfo(path).fileName()));
            StartNext();
            return;
        }
    }
    importing_ = path;
    if (QTreeWidgetItem* item = ItemOf(path))
        item->setText(StateColumn, QStringLiteral("importing..."));
    // A blank line separates the accounts of consecutive files once the account already has text.
    if (ui_->accountText->blockCount() > 1) OnLine(QString());
    // The bar starts at 0 of 1 until the first progress report arrives.
    ui_->progressBar->setRange(0, 1);
    ui_->progressBar->setValue(0);
    ui_->progressLabel->setText(QStringLiteral("Starting %1...").arg(QFileInfo(path).fileName()));
    session_.Start(path, target_, again);
    UpdateButtons();
}

void OfficeWindow::OnLine(const QString& line) { ui_->accountText->appendPlainText(line); }

void OfficeWindow::OnProgress(quint64 done, quint64 total, double rate) {
    // The bar counts in thousandths when the objects do not fit its int.
    const bool scaled = total > 1000000000ULL;
    ui_->progressBar->setRange(0, scaled ? 1000 : static_cast<int>(total));
    // For a total of 2,000,000,000 with 500,000,000 done, the bar shows 250 of 1000.
    ui_->progressBar->setValue(scaled ? static_cast<int>(done * 1000 / total)
                                      : static_cast<int>(done));
    QString text = QStringLiteral("%1 of %2 objects").arg(Count(done), Count(total));
    // Speed and time left appear only once a rate above zero is known; the remaining objects
    // divided by the rate give the seconds, so 60,000 left at 1,000/s gives 60 s left.
    if (rate > 0) {
        text += QStringLiteral(", %1 objects/s, %2")
                    .arg(qRound(rate))
                    .arg(TimeLeft(static_cast<double>(total - done) / rate));
    }
    if (session_.StopRequested()) text += QStringLiteral(" (stopping after this batch)");
    ui_->progressLabel->setText(text);
}

void OfficeWindow::OnFinished(const std::shared_ptr<const ImportReport>& report) {
    // importing_ is cleared before the refresh is posted, so the refreshed row shows its new state
    // instead of the importing label.
    const QString path = importing_;
    importing_.clear();
    ShowResult(*report);
    RefreshState(path);  // the journal changed; the file did not
    WatchRegister();

    // The queue goes on only after Imported or AlreadyImported with no stop asked for; any other
    // outcome, or a stop, clears the rest of the queue.
    const bool goOn = (report->outcome == ImportOutcome::Imported ||
                       report->outcome == ImportOutcome::AlreadyImported) &&
                      !session_.StopRequested();
    if (!goOn) queue_.clear();
    StartNext();
}

void OfficeWindow::ShowResult(const ImportReport& report) {
    const QString name = QFileInfo(QString::fromStdString(report.file)).fileName();
    // A report without type counts leaves the table as the previous file of the queue left it.
    if (!report.types.empty()) {
        ui_->resultTable->setRowCount(static_cast<int>(report.types.size()));
        int row = 0;
        for (const ImportTypeCounts& t : report.types) {
            const QStringList cells{QString::fromStdString(t.type), Count(t.sent),
                                    Count(t.created), Count(t.altered), Count(t.combined),
                                    Count(t.ignored)};
            for (int column = 0; column < cells.size(); ++column) {
                auto* cell = new QTableWidgetItem(cells[column]);
                if (column > 0) cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                ui_->resultTable->setItem(row, column, cell);
            }
            ++row;
        }
    }
    const bool imported = report.outcome == ImportOutcome::Imported;
    // The summary is written for a full import, and for a partial one in which some objects were
    // confirmed; it is never written for AlreadyImported.
    if (imported || (report.outcome != ImportOutcome::AlreadyImported && report.confirmed > 0)) {
        for (const std::string& line : ImportSummaryLines(report))
            OnLine(QString::fromStdString(line));
    }
    // Carriage returns are dropped from the engine's message before it goes into the account pane.
    QString message = QString::fromStdString(report.message).replace(QLatin1Char('\r'), QString());
    // The account names the first objects of a failed batch; the window lists them all, to copy.
    const bool allObjects =
        report.failed && report.failed->objects.size() > FailedObjectsShown;
    // Only when the failed batch has more objects than the account names is the hint replaced and
    // the full list added.
    if (allObjects)
        message.replace(QStringLiteral("(--json lists them all)"), QStringLiteral("(all below)"));
    if (!message.isEmpty()) OnLine(message);
    if (allObjects) {
        OnLine(QStringLiteral("All %1 objects of that batch:").arg(report.failed->objects.size()));
        for (const std::string& object : report.failed->objects)
            OnLine(QStringLiteral("  ") + QString::fromStdString(object));
    }
    switch (report.outcome) {
        case ImportOutcome::Imported:
            ui_->progressLabel->setText(QStringLiteral("%1 imported: %2 objects")
                                            .arg(name, Count(report.confirmed)));
            break;
        case ImportOutcome::AlreadyImported:
            ui_->progressLabel->setText(QStringLiteral("%1 was imported already").arg(name));
            break;
        case ImportOutcome::Stopped:
            // The stopped line compares the confirmed objects with the survey's total.
            ui_->progressLabel->setText(QStringLiteral("Stopped: %1 of %2 objects imported")
                                            .arg(Count(report.confirmed),
                                                 Count(report.survey.Objects())));
            break;
        case ImportOutcome::BatchFailed:
            ui_->progressLabel->setText(QStringLiteral("%1: Tally did not confirm a batch")
                                            .arg(name));
            dialogs_.Error("Tally did not confirm a batch of " + name.toStdString() + ": " +
                           (report.failed ? report.failed->tallyText : std::string()) +
                           "\rThe objects of that batch and what to do are under Details.");
            break;
        // Every other outcome is a failure, shown both in the label and in an error box carrying
        // the engine's message.
        default:
            ui_->progressLabel->setText(QStringLiteral("%1 was not imported").arg(name));
            dialogs_.Error(name.toStdString() + ": " + report.message);
            break;
    }
}

void OfficeWindow::UpdateButtons() {
    // The import buttons are off while a run or a queue exists; Stop is on only until a stop has
    // been asked for.
    const bool importing = session_.Running() || !queue_.isEmpty();
    const bool anySelected = !ui_->inboxList->selectedItems().isEmpty();
    ui_->importButton->setEnabled(!importing && anySelected);
    ui_->importAllButton->setEnabled(!importing);
    ui_->stopButton->setEnabled(importing && !session_.StopRequested());
    ui_->testButton->setEnabled(!checking_);
    ui_->chooseFolderButton->setEnabled(true);
}

// --- Closing -----------------------------------------------------------------------------

void OfficeWindow::reject() {
    // Escape stops an import under way (after the batch in flight); otherwise it closes.
    if (session_.Running()) {
        // Stop keeps the queue; OnFinished clears it because a stop was asked for.
        session_.Stop();
        UpdateButtons();
        return;
    }
    close();
}

void OfficeWindow::closeEvent(QCloseEvent* event) {
    // With a run under way, the close is always refused. The first close asks the user and
    // requests a stop, and StartNext closes the window once the run returns; a second close
    // abandons the batch.
    if (session_.Running()) {
        // Asked to close again while the batch in flight is still awaited: give it up.
        if (closeWhenIdle_) {
            session_.Abandon();
            event->ignore();
            return;
        }
        if (!dialogs_.AskYesNo("An import is under way. Stop it after the batch in flight and "
                               "close? The next Import goes on from there.")) {
            event->ignore();
            return;
        }
        // closeWhenIdle_ makes StartNext close the window when the stopped run reports back.
        closeWhenIdle_ = true;
        queue_.clear();
        session_.Stop();
        event->ignore();
        return;
    }
    // Only an idle window saves its target and geometry and accepts the close.
    SaveTarget();
    settings_.SetGeometry(saveGeometry());
    event->accept();
}

void ServeSecondStarts(RaiseRequests& requests, OfficeWindow& window, const std::string& lock) {
    // Each raise request from a later start adds the files it handed over and brings the window to
    // the front.
    QObject::connect(&requests, &RaiseRequests::Received, &window, [&window, lock] {
        window.AddFiles(TakeHandedOverFiles(lock));
        window.BringToFront();
    });
    // Files handed over before the connection was made are taken now.
    window.AddFiles(TakeHandedOverFiles(lock));
}

}  // namespace korvane::office
