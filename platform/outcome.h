// What an operation came to: its value, or the reason it has none. The program's own functions
// that can fail return one of these rather than a status integer beside an out-parameter.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace wqj5 {

// The reason an Outcome carries instead of its value: `return Fail(reason);`.
template <typename E>
struct Failure {
  E reason;
};
template <typename E>
Failure<E> Fail(E reason) {
  return {std::move(reason)};
}

// The value of an operation that has nothing to give but its success.
struct Done {};

template <typename T, typename E>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  // A value of a type that converts to T (a pointer to a derived class, say).
  template <typename U>
  requires std::is_convertible_v<U, T> &&
      (!std::is_same_v<std::decay_t<U>, T>)Outcome(U&& value)  // NOLINT: implicit
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <typename R>
  Outcome(Failure<R> failure)  // NOLINT: implicit
      : state_(std::in_place_index<1>, std::move(failure.reason)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Only when ok(): what holds no value is never read as one.
  T& value() { return *std::get_if<0>(&state_); }
  const T& value() const { return *std::get_if<0>(&state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // Only when not ok().
  const E& error() const { return *std::get_if<1>(&state_); }

 private:
  std::variant<T, E> state_;
};

}  // namespace wqj5
