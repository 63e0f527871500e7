#include "core/text/task_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

// Tasks run one after another in the order given, each result or failure through its own
// future.
TEST(TaskThread, RunsTasksInOrderAndPassesOnWhatTheyThrow) {
    TaskThread thread;
    std::vector<int> order;  // only the task thread touches it until the futures are in
    std::future<int> first = thread.Run([&order] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        order.push_back(1);
        return 1;
    });
    std::future<void> failing = thread.Run([&order]() -> void {
        order.push_back(2);
        throw std::runtime_error("disk full");
    });
    std::future<std::string> third = thread.Run([&order] {
        order.push_back(3);
        return std::string("three");
    });
    EXPECT_EQ(first.get(), 1);
    try {
        failing.get();
        ADD_FAILURE() << "the task's failure was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_EQ(third.get(), "three");
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Ending the thread runs what is still queued, whose futures were dropped: whatever a task
// uses is done with once the thread is gone.
TEST(TaskThread, EndingRunsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        TaskThread thread;
        for (int i = 0; i < 5; ++i) {
            thread.Run([&ran] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++ran;
            });
        }
    }
    EXPECT_EQ(ran.load(), 5);
}

}  // namespace
}  // namespace korvane
