// How every operation inside the shell that can fail answers: the value, or
// the text that says why not. The text is written for the user: the bridge
// hands it to the page unchanged as the rejection message.
//
//   Result<Manifest> parse(...) { if (bad) return fail("why"); return manifest; }
//   auto r = parse(...); if (!r) return respond.reject(r.error());
//
// Absence that is not a failure (a cancelled dialog, a lookup that finds
// nothing) stays std::optional.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quelvo {

// The failing side of a Result, convertible to a Result of any type.
struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, Failure>, "a Result never holds a Failure as its value");

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only when !ok().
  const std::string& error() const { return std::get<1>(state_).message; }

  friend bool operator==(const Result& r, const T& v) { return r.ok() && r.value() == v; }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failed_(true), error_(std::move(failure.message)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Only when !ok().
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

}  // namespace quelvo
