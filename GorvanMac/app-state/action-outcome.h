#pragma once

// What a user-started action shows when a call fails, and ways to await a
// call without letting it throw: the actions of the store never throw, they
// put the failure's text in errorMessage; background work lets a failure
// count as no answer.

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <QCoroTask>

namespace gorvan {

// The text for the user: a MacError's own message, a failed exchange's
// description, the decoder's complaint in words a user reads, or a general
// line for anything else.
std::string errorDescription(const std::exception_ptr& error);

// A call's value, or the text of its failure.
template <class T>
struct Attempt {
    std::optional<T> value;
    std::string error;

    explicit operator bool() const { return value.has_value(); }
};

template <>
struct Attempt<void> {
    bool succeeded = false;
    std::string error;

    explicit operator bool() const { return succeeded; }
};

// Awaits the call and catches whatever it throws. Keep the awaits simple:
//     auto call = attempt(std::move(task));
//     const auto outcome = co_await call;
template <class T>
QCoro::Task<Attempt<T>> attempt(QCoro::Task<T> call)
{
    Attempt<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await call;
            outcome.succeeded = true;
        } else {
            outcome.value.emplace(co_await call);
        }
    } catch (...) {
        outcome.error = errorDescription(std::current_exception());
    }
    co_return outcome;
}

// Awaits a background call whose failure counts as no answer (background
// work reports nothing): its value, or nothing. A call that gives an optional
// value already gives it as it is.
//     auto call = quietly(service->fetchOfflinePride(bearer));
//     const auto pride = co_await call;
template <class T>
    requires(!std::is_void_v<T>)
QCoro::Task<std::optional<T>> quietly(QCoro::Task<T> call)
{
    std::optional<T> value;
    try {
        value.emplace(co_await call);
    } catch (...) {
    }
    co_return value;
}

template <class T>
QCoro::Task<std::optional<T>> quietly(QCoro::Task<std::optional<T>> call)
{
    std::optional<T> value;
    try {
        value = co_await call;
    } catch (...) {
    }
    co_return value;
}

inline QCoro::Task<> quietly(QCoro::Task<> call)
{
    try {
        co_await call;
    } catch (...) {
    }
}

} // namespace gorvan
