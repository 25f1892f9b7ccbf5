// The one exception type for a check's foreseen failures.
//
// Every stage of a check (reading the credential file, the reset-credit request)
// raises CheckFailure for the failures it expects, with a finished Korean message
// for the user. The viewer shows that message, cleaned, and nothing else: the
// cause is kept only so that a debugger can see what went wrong underneath.
// Anything that is not a CheckFailure is shown as the viewer's generic message.
//
// Thread-safety: immutable after construction; safe to copy across threads.
#pragma once

#include <exception>
#include <string>

namespace varnicle {

// What went wrong, in one word a script or a bar can act on. Decided where the
// failure is raised, never read back from the message.
enum class FailureKind {
  kCredential,  // the credential file: missing, unreadable, damaged, no token
  kLogin,       // the service refused the login (HTTP 401)
  kNetwork,     // no connection, a time-out, TLS
  kProxy,       // the proxy, its setting or its automatic configuration
  kService,     // any other HTTP status, a redirect
  kResponse,    // the answer: too large, not UTF-8, not JSON, not the expected shape
  kUnexpected,  // anything no stage foresaw
};

class CheckFailure : public std::exception {
 public:
  // `message` is shown to the user (after cleaning); `cause` never is.
  // A failure of kind kUnexpected.
  explicit CheckFailure(std::string message, std::exception_ptr cause = nullptr);
  CheckFailure(FailureKind kind, std::string message, std::exception_ptr cause = nullptr);

  // The finished user-facing text, exactly as given.
  const std::string& message() const noexcept;
  // The kind given at construction.
  FailureKind kind() const noexcept;
  // The lower-level error this failure was raised for, or null.
  std::exception_ptr cause() const noexcept;
  // Same text as message().
  const char* what() const noexcept override;

 private:
  FailureKind kind_;
  std::string message_;
  std::exception_ptr cause_;
};

}  // namespace varnicle
