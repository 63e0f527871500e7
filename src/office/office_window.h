#pragma once
#include <QCoreApplication>
#include <QDialog>
#include <QFileSystemWatcher>
#include <QHash>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "core/import/import_run.h"
#include "office/background_thread.h"
#include "office/import_session.h"
#include "office/inbox_entry.h"
#include "office/office_settings.h"
#include "office/tally_check.h"

namespace Ui {
class OfficeWindow;
}
class QTreeWidgetItem;

namespace korvane {
class Dialogs;
class RaiseRequests;
}

namespace korvane::office {

// The head office's window: the inbox of branch files, the target Tally and the import. It
// shows what the engine says and does what the user asks through it; every long piece of work
// (reading the files, asking Tally, the import) runs on a thread of its own.
class OfficeWindow : public QDialog {
    Q_OBJECT
public:
    OfficeWindow(Dialogs& dialogs, const QString& settingsPath, QWidget* parent = nullptr);
    ~OfficeWindow() override;

    // Files given on the command line, opened, dropped or handed over by a second start: they
    // join the list (wherever they lie) and the last one is selected.
    void AddFiles(const QStringList& paths);
    // Shows the window where it was last, raised and active.
    void BringToFront();
    // The system asks the program to end (a logout, SIGTERM): an import under way stops within
    // the engine's short grace for the answer in flight (what Tally confirmed stays in the
    // journal), the settings are kept, and the event loop ends with the exit code.
    void TerminationRequested(int exitCode);
    // How the program ends its event loop (tests record it instead).
    void SetExit(std::function<void(int)> exit) { exit_ = std::move(exit); }

    // For the tests: the row of a file, and whether background work is under way.
    const InboxEntry* EntryOf(const QString& path) const;
    bool Busy() const;
    Ui::OfficeWindow& Form() { return *ui_; }

    // Chooses the inbox folder (as the Choose Folder button does, without its dialog).
    void SetInboxFolder(const QString& folder);
    // Starts the import of the selected files (the Import button).
    void ImportSelected();
    // Starts the import of every new file, oldest first (the Import All New button).
    void ImportAllNew();

signals:
    // A file's row was read anew; a run of imports ended (the tests wait for these).
    void EntryRead(const QString& path);
    void ImportsEnded();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ChooseFolder();
    void OpenFiles();
    void Rescan();
    void WatchRegister();
    void Read(const QString& path);
    // A row read on the reader's thread, shown.
    void Accept(const InboxEntry& entry);
    // The target the rows' states are of: the company chosen (with its GUID when Tally listed
    // it); none when no company is chosen (each file's most advanced import is shown).
    std::optional<korvane::ImportTarget> StateTarget() const;
    // Reads the states of every row again (the target changed, or the register did), or of one
    // (after its import); the journal only, not the file.
    void RefreshStates();
    void RefreshState(const QString& path);
    void ShowEntry(const InboxEntry& entry);
    QTreeWidgetItem* ItemOf(const QString& path) const;
    void SelectPath(const QString& path);
    void OnSelectionChanged();

    bool ReadTarget(TallyTarget& target);
    void TestConnection();
    void ShowCheck(const TallyCheck& check);
    void PreselectCompany();

    void StartQueue(const QStringList& files);
    void StartNext();
    void OnLine(const QString& line);
    void OnProgress(quint64 done, quint64 total, double rate);
    void OnFinished(const std::shared_ptr<const ImportReport>& report);
    void ShowResult(const ImportReport& report);
    void UpdateButtons();
    bool SaveTarget();
    // An error box, once, when the settings file could not be written.
    void TellIfUnsaved(bool saved);

    std::unique_ptr<Ui::OfficeWindow> ui_;
    Dialogs& dialogs_;
    OfficeSettings settings_;
    QFileSystemWatcher watcher_;
    QTimer rescanTimer_;
    QStringList extraFiles_;  // added from outside the inbox folder
    QHash<QString, InboxEntry> entries_;
    QHash<QString, QString> signatures_;  // path -> what the last read saw (size and time)
    QString register_;                    // the folder of the import journals
    QTimer stateTimer_;
    int readsPending_ = 0;
    bool checking_ = false;
    bool unsavedTold_ = false;
    std::vector<OpenCompany> openCompanies_;

    ImportSession session_;
    QStringList queue_;
    QString importing_;
    TallyTarget target_;
    bool closeWhenIdle_ = false;
    std::optional<int> terminateWith_;
    std::function<void(int)> exit_ = [](int code) { QCoreApplication::exit(code); };

    BackgroundThread reader_;
    BackgroundThread asker_;
};

// Makes the window take the files that second starts hand over (file_hand_over.h) and come to
// the front at their request; takes those handed over while this copy was starting at once.
void ServeSecondStarts(RaiseRequests& requests, OfficeWindow& window, const std::string& lock);

}  // namespace korvane::office
