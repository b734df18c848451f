#pragma once
// Errors are values: every fallible operation returns a Result<T>, never throws
// across a module boundary. An Error carries its text and, when context was
// added in front of another error, that error as its cause.
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace sv {

// What kind of failure an error is, for callers that must tell them apart.
// Temporary: the operation may succeed if tried again later (a listener out
// of file handles, say).
enum class ErrorKind { Other, Timeout, Canceled, Closed, NotFound, Refused, Temporary };

class Error {
public:
    explicit Error(std::string text, ErrorKind kind = ErrorKind::Other)
        : text_(std::move(text)), kind_(kind) {}

    // An error whose text is `text` and whose cause stays reachable, as with
    // "%s: %w" or "backup failed, nothing changed: %w".
    static Error wrap(std::string text, Error cause) {
        Error e(std::move(text), cause.kind_);
        e.cause_ = std::make_shared<const Error>(std::move(cause));
        return e;
    }
    // "context: cause"
    static Error withContext(const std::string& context, Error cause) {
        std::string t = context + ": " + cause.text();
        return wrap(std::move(t), std::move(cause));
    }

    const std::string& text() const { return text_; }
    ErrorKind kind() const { return kind_; }
    const Error* cause() const { return cause_.get(); }
    bool is(ErrorKind k) const { return kind_ == k; }

private:
    std::string text_;
    ErrorKind kind_;
    std::shared_ptr<const Error> cause_;
};

template <class T>
class [[nodiscard]] Result {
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
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : err_(std::make_shared<Error>(std::move(error))) {}

    bool ok() const { return !err_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *err_; }

private:
    std::shared_ptr<Error> err_;
};

}  // namespace sv
