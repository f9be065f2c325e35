#include "net/PendingWork.h"

#include <utility>

void PendingWork::end()
{
    if (--running_ > 0)
        return;
    const std::vector<std::coroutine_handle<>> resumed = std::exchange(waiters_, {});
    for (std::coroutine_handle<> waiter : resumed)
        waiter.resume();
}

PendingWork::Awaiter PendingWork::idle(std::shared_ptr<PendingWork> work)
{
    Awaiter awaiter;
    awaiter.work = std::move(work);
    return awaiter;
}
