#pragma once

#include <QDateTime>

#include <functional>

// The one source of "now" for logic that tests need to move in time.
namespace Clock {

QDateTime now(); // UTC
// Replaces the clock (tests); pass an empty function to restore the real one.
void setNowForTesting(std::function<QDateTime()> now);

} // namespace Clock
