/*
 * Counts running work per id and resumes the waiters when the count returns to zero; begin() makes
 * the shared entry when needed, and forgetWhenLast() drops it before the last piece ends.
 */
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

std::shared_ptr<PendingWork> PendingWork::begin(ByID& running, const QString& id)
{
    std::shared_ptr<PendingWork>& slot = running[id];
    if (!slot)
        slot = std::make_shared<PendingWork>();
    slot->begin();
    return slot;
}

void PendingWork::forgetWhenLast(ByID& running, const QString& id, const std::shared_ptr<PendingWork>& work)
{
    if (work->running() == 1 && running.value(id) == work)
        running.remove(id);
}
