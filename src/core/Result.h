#pragma once
// Results returned by the wrappers around C libraries and the database: a value
// or an error with the library's number and description.

#include <QString>

#include <optional>
#include <utility>

namespace sollerin {

// Where an error's number comes from: the same number means different things
// to the database engine, to the system (errno) and to the mail transport
// (curl), so a number is only ever compared together with its kind.
enum class ErrorKind {
    Program, // found by Sollerin itself; the number, if any, is its own
    Engine, // the database engine's result code
    System, // an errno value
    Transport, // the mail transport's code (curl, or the server's reply)
};

struct Error {
    int code = 0;
    QString message;
    ErrorKind kind = ErrorKind::Program;

    static Error engine(int code, QString message) { return {code, std::move(message), ErrorKind::Engine}; }
    static Error system(int errnum, QString message) { return {errnum, std::move(message), ErrorKind::System}; }
    static Error transport(int code, QString message) { return {code, std::move(message), ErrorKind::Transport}; }
    static Error program(QString message, int code = 0) { return {code, std::move(message), ErrorKind::Program}; }

    bool is(ErrorKind k, int c) const { return kind == k && code == c; }
    QString numbered() const { return QString::number(code) + QLatin1Char(' ') + message; }
};

template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) { }
    Result(Error error) : error_(std::move(error)) { }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    T& operator*() & { return *value_; }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }

    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    const Error& error() const { return error_; }

private:
    std::optional<T> value_;
    Error error_;
};

// A result without a value.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : failed_(true), error_(std::move(error)) { }
    static Status success() { return {}; }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    bool failed_ = false;
    Error error_;
};

} // namespace sollerin
