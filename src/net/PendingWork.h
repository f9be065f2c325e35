#pragma once

#include "net/Waiters.h"

#include <QHash>
#include <QString>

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

    // Work of one kind per id (a connection's), with an entry only while some runs.
    using ByID = QHash<QString, std::shared_ptr<PendingWork>>;
    // Begins a piece of `id`'s work, making its entry when there is none.
    static std::shared_ptr<PendingWork> begin(ByID& running, const QString& id);
    // Called just before `work` ends: its last piece leaves no entry behind.
    static void forgetWhenLast(ByID& running, const QString& id, const std::shared_ptr<PendingWork>& work);

private:
    int running_ = 0;
    Waiters waiters_;
};
