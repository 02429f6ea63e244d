#pragma once

// Blocking work (the guard's socket, HTTP) awaited from the GUI thread: the
// work runs on one of the app's worker threads, and the awaiting coroutine
// resumes on the GUI thread with the work's result, or its exception
// rethrown there.

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTask>

namespace gorvan {

// The app's worker threads. Never destroyed: a network call that hangs must
// not hold up quitting the app.
QThreadPool* appWorkerPool();

namespace detail {

template <class R>
struct WorkerOutcome {
    std::optional<R> value;
    std::exception_ptr error;
};

template <>
struct WorkerOutcome<void> {
    std::exception_ptr error;
};

} // namespace detail

template <class Work>
QCoro::Task<std::invoke_result_t<Work>> onWorker(Work work)
{
    using R = std::invoke_result_t<Work>;
    auto outcome = std::make_shared<detail::WorkerOutcome<R>>();
    QFuture<void> done = QtConcurrent::run(appWorkerPool(), [outcome, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}

} // namespace gorvan
