#include "office/import_session.h"

#include <QMetaObject>
#include <QPointer>

#include "core/tally/transfer_stop.h"

namespace korvane::office {

namespace {

// The window's observer of a run: it hands everything to the GUI thread, and stops the run
// between batches once asked to.
class WindowObserver : public ImportObserver {
public:
    WindowObserver(ImportSession* session, std::shared_ptr<std::atomic<bool>> stop)
        : session_(session), stop_(std::move(stop)) {}

    void Line(const std::string& line) override {
        const QString text = QString::fromStdString(line);
        Post([text](ImportSession* s) { emit s->Line(text); });
    }
    void Progress(const ImportProgress& p) override {
        Post([p](ImportSession* s) {
            emit s->Progress(p.done, p.total, p.objectsPerSecond);
        });
        betweenBatches_ = true;
    }
    // Called between batches (the first call after a batch's progress) and while Tally
    // answers. A stop gives up only between two batches, never on a batch in flight.
    void Waiting(std::uint64_t /*bytes*/) override {
        const bool between = betweenBatches_;
        betweenBatches_ = false;
        if (between && stop_->load()) throw TransferStopped();
    }

private:
    template <class F>
    void Post(F f) {
        QMetaObject::invokeMethod(
            session_, [s = session_, f] { f(s); }, Qt::QueuedConnection);
    }
    QPointer<ImportSession> session_;
    std::shared_ptr<std::atomic<bool>> stop_;
    bool betweenBatches_ = false;
};

}  // namespace

ImportSession::ImportSession(QObject* parent)
    : QObject(parent), stop_(std::make_shared<std::atomic<bool>>(false)) {
    qRegisterMetaType<std::shared_ptr<const korvane::ImportReport>>();
}

ImportSession::~ImportSession() { Stop(); }

void ImportSession::Start(const QString& file, const ImportTarget& target, bool again) {
    running_ = true;
    stop_->store(false);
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

void ImportSession::Stop() { stop_->store(true); }

}  // namespace korvane::office
