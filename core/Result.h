#pragma once

// The one shape of a core call that can fail: a value, or the reason there is
// none. Until the standard library's expected is at hand on every compiler
// the project builds with, this small stand-in gives its essentials, so that
// callers test one way and never meet an out-parameter, a value beside a
// message, or an exception.

// Std
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

// The error side of a Result, made by Fail().
template <class E> struct Failure {
    E error;
};

template <class E> [[nodiscard]] Failure<std::decay_t<E>> Fail(E &&error)
{
    return {std::forward<E>(error)};
}

// Fail("text") gives a Failure<std::string>, not one of a character array.
[[nodiscard]] inline Failure<std::string> Fail(const char *error)
{
    return {std::string(error)};
}

template <class T, class E = std::string> class [[nodiscard]] Result {
public:
    using ValueType = T;
    using ErrorType = E;

    // A value converts implicitly, as the return of a function that
    // succeeded reads best as `return value;`.
    template <class U = T>
    requires std::is_constructible_v<T, U &&> &&
        (!std::is_same_v<std::remove_cvref_t<U>, Result>)Result(U &&value)
        : state_(std::in_place_index<0>, std::forward<U>(value))
    {
    }
    template <class F>
    requires std::is_constructible_v<E, F &&> Result(Failure<F> failure)
        : state_(std::in_place_index<1>, std::move(failure.error))
    {
    }

    [[nodiscard]] bool HasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return HasValue(); }

    // Only with a value.
    [[nodiscard]] T &Value() & { return std::get<0>(state_); }
    [[nodiscard]] const T &Value() const & { return std::get<0>(state_); }
    [[nodiscard]] T &&Value() && { return std::get<0>(std::move(state_)); }
    [[nodiscard]] T &operator*() & { return Value(); }
    [[nodiscard]] const T &operator*() const & { return Value(); }
    [[nodiscard]] T *operator->() { return &Value(); }
    [[nodiscard]] const T *operator->() const { return &Value(); }

    // Only without a value.
    [[nodiscard]] const E &Error() const & { return std::get<1>(state_); }
    [[nodiscard]] E &&Error() && { return std::get<1>(std::move(state_)); }

    template <class U> [[nodiscard]] T ValueOr(U &&fallback) const &
    {
        return HasValue() ? Value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> state_;
};

// A call that gives nothing back when it succeeds.
template <class E> class [[nodiscard]] Result<void, E> {
public:
    using ValueType = void;
    using ErrorType = E;

    Result() = default;
    template <class F>
    requires std::is_constructible_v<E, F &&> Result(Failure<F> failure)
        : error_(std::move(failure.error)), failed_(true)
    {
    }

    [[nodiscard]] bool HasValue() const { return !failed_; }
    explicit operator bool() const { return HasValue(); }
    // Only without a value.
    [[nodiscard]] const E &Error() const & { return error_; }

private:
    E error_{};
    bool failed_ = false;
};

} // namespace orvane
