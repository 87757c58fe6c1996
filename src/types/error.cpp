/*
 * Builds the concrete error nodes behind the Error handle: a plain message, a prefixing wrap and a
 * note-carrying detail, each made immutable in a shared_ptr by MakeError, Wrap or WithDetail. Wrap
 * and detail nodes hand their inner error to Unwrap, which errorAs walks. Their FullText asks the
 * inner error for its own FullText, so notes and causes held deeper in the chain still reach the
 * debug log.
 */
#include "types/error.h"

namespace planwarden::types {

// The base gives an empty handle, so a chain stops at any node that does not override Unwrap, such
// as a plain error.
Error ErrorNode::Unwrap() const { return Error(); }

namespace {

class PlainError : public ErrorNode {
 public:
  explicit PlainError(std::string m) : message_(std::move(m)) {}
  std::string message() const override { return message_; }

 private:
  std::string message_;
};

class WrapError : public ErrorNode {
 public:
  WrapError(std::string prefix, Error inner)
      : prefix_(std::move(prefix)), inner_(std::move(inner)) {}
  // No separator is added: Wrap("load: ", e) with e reading "bad" gives "load: bad".
  std::string message() const override { return prefix_ + inner_.message(); }
  Error Unwrap() const override { return inner_; }
  std::string FullText() const override { return prefix_ + inner_.FullText(); }

 private:
  std::string prefix_;
  Error inner_;
};

class DetailError : public ErrorNode {
 public:
  DetailError(Error inner, std::string note) : inner_(std::move(inner)), note_(std::move(note)) {}
  std::string message() const override { return inner_.message(); }
  Error Unwrap() const override { return inner_; }
  std::string FullText() const override { return inner_.FullText() + " (" + note_ + ")"; }

 private:
  Error inner_;
  std::string note_;
};

}  // namespace

Error MakeError(std::string message) {
  return Error(std::make_shared<PlainError>(std::move(message)));
}

Error Wrap(std::string prefix, Error inner) {
  return Error(std::make_shared<WrapError>(std::move(prefix), std::move(inner)));
}

Error WithDetail(Error inner, std::string note) {
  return Error(std::make_shared<DetailError>(std::move(inner), std::move(note)));
}

}  // namespace planwarden::types
