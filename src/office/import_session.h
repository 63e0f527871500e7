#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/import/import_run.h"
#include "office/background_thread.h"

namespace korvane::office {

// What the window asks to import.
struct TallyTarget {
    QString address;
    int port = 9000;
    QString company;  // empty: the file's own company
};

// Runs imports on a thread of their own with an observer of the window: the run's account,
// its progress, and a stop after the batch in flight. The signals arrive on the GUI thread.
class ImportSession : public QObject {
    Q_OBJECT
public:
    explicit ImportSession(QObject* parent = nullptr);
    ~ImportSession() override;

    // Starts the import of one file; Finished follows. `again`: also when already imported.
    void Start(const QString& file, const TallyTarget& target, bool again);
    bool Running() const { return running_; }
    // Asks the run under way to stop once the batch in flight is answered (the journal keeps
    // what Tally confirmed; the next import goes on from there).
    void Stop();
    bool StopRequested() const { return stop_->load() != StopLevel::None; }
    // Gives up on the batch in flight too, after the engine's short grace for its answer (the
    // program ends, or the window closes while Tally does not answer); what Tally confirmed
    // stays in the journal.
    void Abandon();

    enum class StopLevel { None, AfterBatch, Abandon };

signals:
    void Line(const QString& line);
    void Progress(quint64 done, quint64 total, double objectsPerSecond);
    void Finished(std::shared_ptr<const korvane::ImportReport> report);

private:
    std::shared_ptr<std::atomic<StopLevel>> stop_;
    bool running_ = false;
    BackgroundThread thread_;
};

}  // namespace korvane::office
