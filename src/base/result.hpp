// Expected failures travel as values: a Result holds either the value or an
// Err, the kind of failure and the message text that the page will see
// unchanged.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "base/error_code.hpp"

namespace orvanta {

struct Err {
  ErrorCode code;
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Err err) : v_(std::in_place_index<1>, std::move(err)) {}    // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& error() const { return std::get<1>(v_).message; }
  ErrorCode code() const { return std::get<1>(v_).code; }
  // The failure as it is, to pass on unchanged.
  const Err& err() const { return std::get<1>(v_); }

 private:
  std::variant<T, Err> v_;
};

struct Unit {};
using Status = Result<Unit>;

inline Status ok_status() { return Unit{}; }

}  // namespace orvanta
