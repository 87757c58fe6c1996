// Errors: a cheap shared handle to an immutable error node. Four kinds of
// node exist: a plain message, a wrap ("prefix: " + the wrapped error's text,
// keeping the wrapped error reachable), a detail (the wrapped error's text
// unchanged, with a note that only the full text shows), and AppError
// (app_error.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace planwarden::types {

class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  virtual std::string message() const = 0;
  // The wrapped or underlying error, or an empty handle.
  virtual class Error Unwrap() const;
  // message() with everything the chain below it holds spelled out: what
  // an AppError's text leaves out (its cause, rule, file) and the notes of
  // details. For the debug log, which says why a run failed.
  virtual std::string FullText() const { return message(); }
};

class Error {
 public:
  Error() = default;  // no error
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  explicit operator bool() const { return node_ != nullptr; }
  std::string message() const { return node_ ? node_->message() : std::string(); }
  Error Unwrap() const { return node_ ? node_->Unwrap() : Error(); }
  std::string FullText() const { return node_ ? node_->FullText() : std::string(); }
  const ErrorNode* node() const { return node_.get(); }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

// A plain formatted error.
Error MakeError(std::string message);
// A new error whose text is prefix + inner's text and whose cause is inner.
// The prefix carries its own separator: Wrap("failed to load policy: ", err).
Error Wrap(std::string prefix, Error inner);
// inner with a note: its message stays inner's, its full text is inner's
// followed by " (" + note + ")". For facts that fixed messages leave out.
Error WithDetail(Error inner, std::string note);

// The first node of type T in the chain err, err.Unwrap(), ...; nullptr if none.
template <typename T>
const T* errorAs(const Error& err) {
  for (Error e = err; e; e = e.Unwrap()) {
    if (const auto* t = dynamic_cast<const T*>(e.node())) return t;
  }
  return nullptr;
}

}  // namespace planwarden::types
