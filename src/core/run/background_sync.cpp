/*
 * Runs each requested sync of the file on its own thread. Requests made while a sync runs merge
 * into one further sync, and the first failed sync ends the thread and keeps its error for Stop.
 */
#include "core/run/background_sync.h"

namespace korvane {

BackgroundSync::BackgroundSync(const AtomicFileWriter& file)
    : file_(file), thread_([this] { Run(); }) {}

void BackgroundSync::Request() {
    std::lock_guard lock(mutex_);
    requested_ = true;
    changed_.notify_one();
}

int BackgroundSync::Stop() noexcept {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    return error_;
}

void BackgroundSync::Run() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return requested_ || stopping_; });
        if (stopping_) return;
        requested_ = false;
        // The lock is released during the sync, so Request never waits for the disk.
        lock.unlock();
        const int error = file_.SyncData();
        lock.lock();
        if (error != 0) {
            error_ = error;
            return;
        }
    }
}

}  // namespace korvane
