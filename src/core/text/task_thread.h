#pragma once
// One thread that runs the tasks given to it one after another, for a stage that is made ahead
// of the caller again and again (the import's next batch, the sync of its journal's last
// line): one thread for the whole run instead of one started for every task.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace korvane {

class TaskThread {
public:
    TaskThread();
    // Runs the tasks still queued, then ends the thread: whatever a task uses must outlive it.
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    // Queues `task`; its result, or what it threw, comes through the future. Unlike
    // std::async's, the future does not wait for the task when it is dropped.
    template <class Task>
    std::future<std::invoke_result_t<Task&>> Run(Task task) {
        using Result = std::invoke_result_t<Task&>;
        auto job = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = job->get_future();
        Post([job] { (*job)(); });
        return result;
    }

private:
    void Post(std::function<void()> job);
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
    std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace korvane
