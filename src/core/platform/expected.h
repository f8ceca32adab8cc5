/*
 * Carries either a result or an error as a return value. A function returns a plain value for
 * success or MakeUnexpected(...) for failure, and both convert implicitly to Expected. The caller
 * must test has_value before reading either side. The void specialization keeps just the error and
 * a flag.
 */
#pragma once

// A small stand-in for std::expected: the fuzz build uses clang 14, whose libstdc++ headers hide
// std::expected, and results must compile the same in every build.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace harrowdale {

// A separate wrapper type marks a value as an error, so the constructors can tell the two apart
// even when T and E are the same type.
template <class E>
class Unexpected {
public:
    explicit Unexpected(E error) : error_(std::move(error)) {}
    E& error() & { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_;
};

// Decaying turns an array into a pointer: MakeUnexpected("text") yields Unexpected<const char*>,
// which the converting constructor of Expected then turns into its own E.
template <class E>
Unexpected<std::decay_t<E>> MakeUnexpected(E&& error) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <class T, class E>
class Expected {
public:
    // The state is chosen by index, not by type, so it stays unambiguous when T equals E: 0 is the
    // value, 1 the error.
    Expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> error) : state_(std::in_place_index<1>, std::move(error).error()) {}
    // Lets MakeUnexpected("text") fill an Expected whose error is a std::string.
    template <class G>
        requires(!std::is_same_v<G, E> && std::is_constructible_v<E, G>)
    Expected(Unexpected<G> error) : state_(std::in_place_index<1>, E(std::move(error).error())) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & {
        // With NDEBUG the assert is gone, and std::get throws std::bad_variant_access on the wrong
        // state instead.
        assert(has_value());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    // An rvalue also lands here, so *std::move(x) copies; std::move(x).value() moves.
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& {
        assert(!has_value());
        return std::get<1>(state_);
    }
    E&& error() && {
        assert(!has_value());
        return std::get<1>(std::move(state_));
    }

private:
    std::variant<T, E> state_;
};

template <class E>
class Expected<void, E> {
public:
    Expected() = default;
    Expected(Unexpected<E> error) : error_(std::move(error).error()), failed_(true) {}
    template <class G>
        requires(!std::is_same_v<G, E> && std::is_constructible_v<E, G>)
    Expected(Unexpected<G> error) : error_(E(std::move(error).error())), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }

    const E& error() const& {
        assert(failed_);
        return error_;
    }

private:
    // Default-constructed on success, so E must be default constructible; `failed_` alone decides
    // the state, never the content of the error.
    E error_{};
    bool failed_ = false;
};

}  // namespace harrowdale
