// A value or an error text, for everything that crosses the host boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tarvelo {

struct Error {
  std::string message;
};

template <typename T> class Result {
public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const std::string& error() const { return std::get<Error>(state_).message; }

private:
  std::variant<T, Error> state_;
};

// Result<void> stand-in: success carries nothing.
struct Done {};
using Status = Result<Done>;

} // namespace tarvelo
