#include "net/CancelToken.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The poll loop sleeps between sweeps, and a retry becomes due exactly one or
// more sleeps after its failure: a sleep that ended early would find it not yet
// due and put it off by a whole interval. Sleeps started at different moments
// (timers are grouped differently at each) all last their full duration.
TEST(SleepUnlessCancelled, NeverEndsBeforeItsDuration)
{
    using namespace std::chrono;
    constexpr auto duration = 1000ms;
    constexpr std::size_t count = 12;
    std::vector<steady_clock::duration> slept;
    std::vector<QCoro::Task<>> running;
    QEventLoop loop;
    auto sleepOnce = [&]() -> QCoro::Task<> {
        const auto start = steady_clock::now();
        co_await sleepUnlessCancelled(duration, CancelToken());
        slept.push_back(steady_clock::now() - start);
        if (slept.size() == count)
            loop.quit();
    };
    for (std::size_t i = 0; i < count; ++i)
        QTimer::singleShot(static_cast<int>(i) * 9, &loop, [&] { running.push_back(sleepOnce()); });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(slept.size(), count);
    for (const auto& each : slept)
        EXPECT_GE(duration_cast<microseconds>(each).count(), duration_cast<microseconds>(duration).count());
}

} // namespace
