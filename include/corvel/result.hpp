// A value or the one message that says why there is none.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvel {

/// Holds either a value of type T or an error of type E. Stands in for std::expected (C++23).
/// Reading the side that is not held throws std::bad_variant_access.
template <typename T, typename E = std::string>
class [[nodiscard]] Result {
 public:
  /// Makes a successful result; implicit, so that a function can return its value directly.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  /// Makes a failed result. Spelled out because T and E may both be std::string.
  static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

  /// True when the result holds a value, false when it holds an error.
  bool ok() const { return state_.index() == 0; }
  /// The value; only when ok().
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  /// The error; only when !ok().
  const E& error() const { return std::get<1>(state_); }
  E& error() { return std::get<1>(state_); }

 private:
  Result(std::in_place_index_t<1> tag, E error) : state_(tag, std::move(error)) {}
  std::variant<T, E> state_;
};

/// The form for "may fail, returns nothing": success holds no value, failure holds an E.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  /// Makes a successful result.
  Result() = default;
  /// Makes a failed result.
  static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

  /// True when the result holds no error.
  bool ok() const { return state_.index() == 0; }
  /// The error; only when !ok().
  const E& error() const { return std::get<1>(state_); }
  E& error() { return std::get<1>(state_); }

 private:
  Result(std::in_place_index_t<1> tag, E error) : state_(tag, std::move(error)) {}
  std::variant<std::monostate, E> state_;
};

}  // namespace corvel
