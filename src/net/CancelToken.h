#pragma once

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>

// A task that was cancelled, or whatever it worked for that disappeared while it
// waited. It is never shown and never counted as a failed attempt.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Shared cancellation flag of one long task. Checked after every wait; waiting
// code may register a waker so that cancelling ends its wait early.
class CancelToken {
public:
    CancelToken()
        : state_(std::make_shared<State>())
    {
    }

    bool isCancelled() const { return state_->cancelled; }
    void cancel();
    // Throws Cancelled once cancelled.
    void check() const
    {
        if (state_->cancelled)
            throw Cancelled();
    }
    int onCancel(std::function<void()> waker);
    void removeWaker(int id) { state_->wakers.erase(id); }

private:
    struct State {
        bool cancelled = false;
        int nextWaker = 0;
        std::map<int, std::function<void()>> wakers;
    };
    std::shared_ptr<State> state_;
};

// Sleeps, or returns early when the token is cancelled.
QCoro::Task<> sleepUnlessCancelled(std::chrono::milliseconds duration, CancelToken token);

// True for a Cancelled or a cancelled request: such a failure is neither shown nor counted.
bool isCancelledError(const std::exception& error);
