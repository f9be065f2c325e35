/*
 * Returns UTC now from the system clock, unless a test has installed a replacement function, which
 * one function-local static holds for all callers.
 */
#include "Clock.h"

namespace {
std::function<QDateTime()>& override()
{
    static std::function<QDateTime()> fn;
    return fn;
}
} // namespace

namespace Clock {

QDateTime now()
{
    if (override())
        return override()();
    return QDateTime::currentDateTimeUtc();
}

void setNowForTesting(std::function<QDateTime()> now)
{
    override() = std::move(now);
}

} // namespace Clock
