// SPDX-License-Identifier: MIT
#pragma once
// Results of the automation runtime: a value or an Error, never an exception.
//
// An Error carries the code a caller can act on and the message a person reads. The messages of
// the codes that automation callers know by heart ("Overflow", "Type mismatch", ...) are given by
// make_error(code); any member may replace them with a message of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kv::automation {

enum class ErrorCode : std::int32_t {
    Failed,              // a member failed; the message says why
    Overflow,            // a number does not fit the type it is converted to
    TypeMismatch,        // a value cannot be converted to the type asked for
    UnknownName,         // no member of that name
    MemberNotFound,      // no member with that dispatch identifier and kind
    BadParamCount,       // the call gave the wrong number of arguments
    ObjectNotSet,        // a call on an empty object reference
    SubscriptOutOfRange, // an index outside what the member holds
    CannotCreateObject,  // CreateObject could not make the object
    Registry,            // the class registry could not be read or written
    Library,             // a server library could not be loaded or lacks an entry point
};

struct Error {
    ErrorCode code = ErrorCode::Failed;
    std::string message;
};

// The message automation callers expect for `code`.
const char* default_message(ErrorCode code);
inline Error make_error(ErrorCode code) {
    return Error{code, default_message(code)};
}
inline Error make_error(ErrorCode code, std::string message) {
    return Error{code, std::move(message)};
}

template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(v_); }
    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  private:
    std::variant<T, Error> v_;
};

template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

  private:
    std::optional<Error> error_;
};

} // namespace kv::automation
