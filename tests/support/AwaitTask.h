#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs a coroutine to its end on a local event loop, for tests: returns its value
// or rethrows its exception; throws std::runtime_error when it takes longer than
// `timeoutMs` (QCoro::waitFor would hang on a coroutine that throws).
namespace awaittask_detail {

template <typename T>
struct State {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

} // namespace awaittask_detail

template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 30'000)
{
    auto state = std::make_shared<awaittask_detail::State<T>>();
    auto runner = std::make_shared<QCoro::Task<void>>(awaittask_detail::drive(std::move(task), state));
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &state->loop, [state] { state->loop.quit(); });
        state->loop.exec();
    }
    if (!state->done) {
        // The coroutine still refers to its state: keep both alive for good.
        new std::shared_ptr<awaittask_detail::State<T>>(state);
        new std::shared_ptr<QCoro::Task<void>>(runner);
        throw std::runtime_error("the coroutine did not finish in time");
    }
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}
