#pragma once

#include <coroutine>
#include <utility>
#include <vector>

// Coroutines suspended until something happens; each is resumed once, when it
// does. Main thread only.
class Waiters {
public:
    void add(std::coroutine_handle<> waiter) { waiting_.push_back(waiter); }
    void resumeAll()
    {
        // A resumed waiter may add another: only those waiting now are resumed.
        const std::vector<std::coroutine_handle<>> resumed = std::exchange(waiting_, {});
        for (std::coroutine_handle<> waiter : resumed)
            waiter.resume();
    }

private:
    std::vector<std::coroutine_handle<>> waiting_;
};
