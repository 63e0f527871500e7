#pragma once
#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>
#include <utility>

namespace korvane::office {

// A thread of its own for long work (reading files, asking Tally, an import), so that the
// window never waits. Jobs run one after the other in the order posted; the result of each is
// handed to the GUI thread, to a context object that may be gone by then (the result is then
// dropped). The destructor waits for the job under way.
class BackgroundThread {
public:
    BackgroundThread() {
        anchor_ = new QObject;
        anchor_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, anchor_, &QObject::deleteLater);
        thread_.start();
    }
    ~BackgroundThread() {
        thread_.quit();
        thread_.wait();
    }
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;

    // Runs work() on the thread, then done(result) on the context's thread.
    template <class Work, class Done>
    void Post(QObject* context, Work work, Done done) {
        QPointer<QObject> guard(context);
        QMetaObject::invokeMethod(
            anchor_,
            [guard, work = std::move(work), done = std::move(done)]() mutable {
                auto result = std::make_shared<decltype(work())>(work());
                if (!guard) return;
                QMetaObject::invokeMethod(
                    guard.data(), [result, done = std::move(done)] { done(*result); },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

private:
    QThread thread_;
    QObject* anchor_;
};

}  // namespace korvane::office
