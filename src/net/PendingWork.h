#pragma once

#include "net/Waiters.h"

#include <coroutine>
#include <memory>

// Work of one kind under way (the keyring writes of one item, the removals of
// it), counted so that a coroutine can wait until none is left. The end() that
// leaves none resumes the waiters there and then. Main thread only.
class PendingWork {
public:
    int running() const { return running_; }
    void begin() { ++running_; }
    void end();

    struct Awaiter {
        std::shared_ptr<PendingWork> work;
        bool await_ready() const noexcept { return work->running_ == 0; }
        void await_suspend(std::coroutine_handle<> waiter) { work->waiters_.add(waiter); }
        void await_resume() const noexcept { }
    };
    // Resumes once no work is running; at once when none is.
    static Awaiter idle(std::shared_ptr<PendingWork> work);

private:
    int running_ = 0;
    Waiters waiters_;
};
