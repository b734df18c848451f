#pragma once
// Background tasks that run detached but can be waited for, so that an object
// that launched them can outlive them safely (the tests build and drop many).
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace sv {

class TaskGroup {
public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() { wait(); }

    // Runs fn on a thread of its own; false when the system has no thread to
    // give, and fn is dropped without running.
    bool spawn(std::function<void()> fn) {
        {
            std::lock_guard lock(mu_);
            ++running_;
        }
        try {
            std::thread([this, fn = std::move(fn)] {
                fn();
                finish();
            }).detach();
            return true;
        } catch (const std::system_error&) {
            finish();
            return false;
        }
    }

    // Returns when every task launched so far has ended.
    void wait() {
        std::unique_lock lock(mu_);
        done_.wait(lock, [this] { return running_ == 0; });
    }

    int running() {
        std::lock_guard lock(mu_);
        return running_;
    }

private:
    void finish() {
        std::lock_guard lock(mu_);
        if (--running_ == 0) done_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable done_;
    int running_ = 0;
};

}  // namespace sv
