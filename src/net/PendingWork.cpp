#include "net/PendingWork.h"

#include <utility>

void PendingWork::end()
{
    if (--running_ == 0)
        waiters_.resumeAll();
}

PendingWork::Awaiter PendingWork::idle(std::shared_ptr<PendingWork> work)
{
    Awaiter awaiter;
    awaiter.work = std::move(work);
    return awaiter;
}
