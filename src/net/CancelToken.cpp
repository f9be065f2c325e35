#include "net/CancelToken.h"

#include "net/HTTPClient.h"

#include <QCoroTimer>
#include <QTimer>

void CancelToken::cancel()
{
    if (state_->cancelled)
        return;
    state_->cancelled = true;
    // A waker may remove itself or others; run a copy.
    const auto wakers = state_->wakers;
    for (const auto& [id, waker] : wakers)
        waker();
}

int CancelToken::onCancel(std::function<void()> waker)
{
    const int id = state_->nextWaker++;
    state_->wakers.emplace(id, std::move(waker));
    return id;
}

QCoro::Task<> sleepUnlessCancelled(std::chrono::milliseconds duration, CancelToken token)
{
    // The whole duration, never less: a back-off date lies exactly one or more
    // poll intervals after a failure, and a sweep that woke a little early would
    // find it not yet due and put the retry off by a whole interval.
    using SteadyClock = std::chrono::steady_clock;
    const SteadyClock::time_point due = SteadyClock::now() + duration;
    for (;;) {
        if (token.isCancelled())
            co_return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - SteadyClock::now());
        if (left.count() <= 0)
            co_return;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        const int waker = token.onCancel([&timer] { timer.start(0); });
        timer.start(left);
        co_await timer;
        token.removeWaker(waker);
    }
}

bool isCancelledError(const std::exception& error)
{
    return dynamic_cast<const Cancelled*>(&error) != nullptr || isCancelledRequest(error);
}
