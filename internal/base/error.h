// Error values and results: every operation returns its value beside an error, nothing is thrown.
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace base {

// ErrorKind is set only where callers branch on it.
enum class ErrorKind {
    Other,
    NotFound,
    Conflict,
    AlreadyExists,
    Forbidden,
    Unauthorized,
    Invalid,
    Unavailable,
    Expired,  // a watch's resource version is too old (410)
    Canceled,
    DeadlineExceeded,
    Unimplemented,
    NotAcceptable,     // the server cannot answer in the form asked for (406)
    MethodNotAllowed,  // the resource does not take this verb (405)
};

// Error is an error's lower-case text, its kind, the cause it wraps (Go's %w) and, for a few
// operations, a detail too long for the text.
class [[nodiscard]] Error final {
  public:
    explicit Error(std::string text, ErrorKind kind = ErrorKind::Other)
        : m_text(std::move(text)), m_kind(kind) {}

    // wrap returns "<prefix><cause text><suffix>", keeping the cause, its kind and its detail.
    static Error wrap(std::string_view prefix, const Error& cause, std::string_view suffix = {}) {
        Error e(std::string(prefix) + cause.m_text + std::string(suffix), cause.m_kind);
        e.m_cause = std::make_shared<const Error>(cause);
        e.m_detail = cause.m_detail;
        return e;
    }

    // withDetail returns this error carrying detail: what the failed operation produced (a
    // command's output), for the places that show it whole. The text stays the short reason
    // that status lines and the audit log keep.
    Error withDetail(std::string detail) const {
        Error e = *this;
        e.m_detail = std::make_shared<const std::string>(std::move(detail));
        return e;
    }

    const std::string& text() const { return m_text; }
    ErrorKind kind() const { return m_kind; }
    const Error* cause() const { return m_cause.get(); }
    // detail is the text given to withDetail, or "".
    const std::string& detail() const {
        static const std::string none;
        return m_detail ? *m_detail : none;
    }

    // is reports whether this error or any cause it wraps has the kind.
    bool is(ErrorKind kind) const {
        for (const Error* e = this; e != nullptr; e = e->cause())
            if (e->m_kind == kind) return true;
        return false;
    }

  private:
    std::string m_text;
    ErrorKind m_kind;
    std::shared_ptr<const Error> m_cause;
    std::shared_ptr<const std::string> m_detail;  // shared: a command's output is not copied
};

// Result holds a value or an Error. A default-constructed result is an error, never a success.
template <typename T>
class [[nodiscard]] Result final {
  public:
    Result() : m_v(Error("result not set")) {}
    Result(T value) : m_v(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(Error err) : m_v(std::move(err)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& {
        assert(ok());
        return std::get<0>(m_v);
    }
    T& value() & {
        assert(ok());
        return std::get<0>(m_v);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(m_v));
    }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    const Error& error() const {
        assert(!ok());
        return std::get<1>(m_v);
    }

  private:
    std::variant<T, Error> m_v;
};

// Result<void> is an operation with no value: success or an Error.
template <>
class [[nodiscard]] Result<void> final {
  public:
    Result() : m_err(Error("result not set")) {}
    Result(Error err) : m_err(std::move(err)) {}  // NOLINT(google-explicit-constructor)

    static Result success() {
        Result r;
        r.m_ok = true;
        return r;
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(!ok());
        return m_err;
    }

  private:
    bool m_ok = false;
    Error m_err;
};

using Status = Result<void>;

// ok returns a successful Status.
inline Status ok() {
    return Status::success();
}

// statusOf is the outcome of a result without its value (what the audit log records).
template <typename T>
Status statusOf(const Result<T>& r) {
    return r.ok() ? ok() : Status(r.error());
}

}  // namespace base
