// Result<T>: a value or an Error, offering what std::expected offers.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "types/error.h"

namespace planwarden::types {

// Marks an error return, as std::unexpected does: return Unexpected(err);
struct Unexpected {
  explicit Unexpected(Error e) : error(std::move(e)) {}
  Error error;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // Alternatives are chosen by index, not by type, so index 0 always holds the value and index 1
  // the error.
  Result(const T& v) : v_(std::in_place_index<0>, v) {}  // NOLINT: implicit like expected
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}  // NOLINT
  Result(Unexpected u) : v_(std::in_place_index<1>, std::move(u.error)) {}  // NOLINT

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  // The assert checks only in builds without NDEBUG; otherwise std::get throws
  // std::bad_variant_access when the error is held.
  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  // On an rvalue Result the value is moved out rather than copied.
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // Returns a reference into the variant, valid only while this Result lives.
  const Error& error() const { assert(!has_value()); return std::get<1>(v_); }
  template <typename U>
  T value_or(U&& other) const& {
    // Copies the held value, or converts `other` to T when an error is held; the error itself is
    // dropped.
    return has_value() ? value() : static_cast<T>(std::forward<U>(other));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Unexpected u) : err_(std::move(u.error)) {}  // NOLINT

  // Success is an empty Error handle, so a default-constructed Result<void> means success.
  bool has_value() const { return !err_; }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }
  const Error& error() const { assert(!has_value()); return err_; }

 private:
  Error err_;
};

}  // namespace planwarden::types
