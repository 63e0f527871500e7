#include "office/import_session.h"

#include <QMetaObject>
#include <QPointer>

#include "core/tally/transfer_stop.h"

namespace korvane::office {

namespace {

using StopLevel = ImportSession::StopLevel;

// The window's observer of a run: it hands everything to the GUI thread, and stops the run
// between batches once asked to.
class WindowObserver : public ImportObserver {
public:
    WindowObserver(ImportSession* session, std::shared_ptr<std::atomic<StopLevel>> stop)
        : session_(session), stop_(std::move(stop)) {}

    void Line(const std::string& line) override {
        const QString text = QString::fromStdString(line);
        Post([text](ImportSession* s) { emit s->Line(text); });
    }
    void Progress(const ImportProgress& p) override {
        Post([p](ImportSession* s) {
            emit s->Progress(p.done, p.total, p.objectsPerSecond);
        });
    }
    // Asked before every batch: Stop ends the run there, once the batch in flight was answered
    // and recorded.
    bool StopRequested() override { return stop_->load() != StopLevel::None; }
    // Called while Tally is asked or answers: only closing the window during a stop gives up
    // on a batch in flight (Tally may not answer at all).
    void Waiting(std::uint64_t /*bytes*/) override {
        if (stop_->load() == StopLevel::Abandon) throw TransferStopped();
    }

private:
    template <class F>
    void Post(F f) {
        QMetaObject::invokeMethod(
            session_, [s = session_, f] { f(s); }, Qt::QueuedConnection);
    }
    QPointer<ImportSession> session_;
    std::shared_ptr<std::atomic<StopLevel>> stop_;
};

}  // namespace

ImportSession::ImportSession(QObject* parent)
    : QObject(parent), stop_(std::make_shared<std::atomic<StopLevel>>(StopLevel::None)) {
    qRegisterMetaType<std::shared_ptr<const korvane::ImportReport>>();
}

ImportSession::~ImportSession() { Abandon(); }

void ImportSession::Start(const QString& file, const TallyTarget& target, bool again) {
    running_ = true;
    stop_->store(StopLevel::None);
    ImportSettings settings;
    settings.branchFile = file.toStdString();
    settings.serverAddress = target.address.toStdString();
    settings.serverPort = target.port;
    if (!target.company.isEmpty()) settings.company = target.company.toStdString();
    settings.again = again;
    thread_.Post(
        this,
        [settings, stop = stop_, self = QPointer<ImportSession>(this)] {
            WindowObserver observer(self.data(), stop);
            return std::make_shared<const ImportReport>(RunImport(settings, observer));
        },
        [this](const std::shared_ptr<const ImportReport>& report) {
            running_ = false;
            emit Finished(report);
        });
}

void ImportSession::Stop() {
    StopLevel none = StopLevel::None;
    stop_->compare_exchange_strong(none, StopLevel::AfterBatch);
}

void ImportSession::Abandon() { stop_->store(StopLevel::Abandon); }

}  // namespace korvane::office
