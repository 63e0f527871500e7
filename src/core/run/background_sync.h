#pragma once
// Syncs a file on a thread of its own whenever asked, while the file goes on growing: the disk
// writes the data out along the way instead of all at the final sync, and the thread that
// writes never waits for it.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/platform/text_file.h"

namespace korvane {

class BackgroundSync {
public:
    explicit BackgroundSync(const AtomicFileWriter& file);
    ~BackgroundSync() { Stop(); }
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    // Another sync once the running one (if any) is done.
    void Request();
    // Waits for the sync under way, if any; the error number of the first failed sync, or 0.
    int Stop() noexcept;

private:
    void Run() noexcept;

    const AtomicFileWriter& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool requested_ = false;
    bool stopping_ = false;
    int error_ = 0;
    std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace korvane
