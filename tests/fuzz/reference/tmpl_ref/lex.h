// Reference copy (see tests/fuzz/reference/README.md): do not change.
// The lexer of the condition language: turns a text into items (text runs,
// delimiters, and the tokens inside actions). It is a state machine driven
// by a table of state functions; Next() runs states until one emits an item.
// After an error item the input is dropped, so the lexer never runs on past
// the first fault.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace planwarden::tmpl_ref {

enum class ItemType : uint8_t {
  kError,         // the value is the message
  kBool,          // true, false
  kChar,          // printable ASCII character no rule takes (",", "@", ...)
  kCharConstant,  // 'a'
  kComment,
  kComplex,  // 1+2i
  kAssign,   // =
  kDeclare,  // :=
  kEOF,
  kField,       // .name
  kIdentifier,  // a function name
  kLeftDelim,
  kLeftParen,
  kNumber,
  kPipe,
  kRawString,  // `...`, quotes included
  kRightDelim,
  kRightParen,
  kSpace,
  kString,  // "...", quotes included
  kText,
  kVariable,  // $, $name
  // Keywords; shown in angle brackets in messages.
  kKeyword,
  kBlock,
  kBreak,
  kContinue,
  kDot,
  kDefine,
  kElse,
  kEnd,
  kIf,
  kNil,
  kRange,
  kTemplate,
  kWith,
};

struct Item {
  ItemType type = ItemType::kEOF;
  uint32_t pos = 0;
  std::string_view val;
  int line = 0;  // line on which the item starts
};

// The item as messages show it: "EOF", the error text, <keyword>, or the
// value in double quotes (cut after 10 characters, followed by "...").
std::string ItemString(const Item& item);

class Lexer {
 public:
  // When break_ok (continue_ok) is false, "break" ("continue") is an
  // ordinary identifier: the function table defines a function of that name.
  Lexer(std::string_view input, bool break_ok, bool continue_ok);
  Item Next();

  enum class State : uint8_t {
    kDone,  // an item is ready
    kText,
    kLeftDelim,
    kComment,
    kRightDelim,
    kInsideAction,
    kSpace,
    kIdentifier,
    kField,
    kVariable,
    kQuote,
    kRawQuote,
    kChar,
    kNumber,
    kCount,  // the number of states; not a state
  };

 private:
  static constexpr char32_t kEof = 0xFFFFFFFF;
  using StateFn = State (*)(Lexer&);
  static const StateFn kStates[];

  char32_t next();
  char32_t peek();
  void backup();
  Item thisItem(ItemType t);
  State emit(ItemType t);
  State emitItem(const Item& i);
  void ignore();
  bool accept(std::string_view valid);
  void acceptRun(std::string_view valid);
  State errorf(std::string msg);
  bool atRightDelim(bool* trim) const;
  bool atTerminator();
  bool scanNumber();

  static State lexText(Lexer& l);
  static State lexLeftDelim(Lexer& l);
  static State lexComment(Lexer& l);
  static State lexRightDelim(Lexer& l);
  static State lexInsideAction(Lexer& l);
  static State lexSpace(Lexer& l);
  static State lexIdentifier(Lexer& l);
  static State lexField(Lexer& l);
  static State lexVariable(Lexer& l);
  static State lexFieldOrVariable(Lexer& l, ItemType typ);
  static State lexQuote(Lexer& l);
  static State lexRawQuote(Lexer& l);
  static State lexChar(Lexer& l);
  static State lexEscapedQuote(Lexer& l, char32_t quote, std::string_view unterminated,
                               ItemType typ);
  static State lexNumber(Lexer& l);

  std::string_view input_;
  size_t pos_ = 0;
  size_t start_ = 0;
  size_t width_ = 0;  // width of the rune last read by next()
  bool at_eof_ = false;
  int paren_depth_ = 0;
  int line_ = 1;
  int start_line_ = 1;
  Item item_;
  bool inside_action_ = false;
  bool break_ok_;
  bool continue_ok_;
  std::deque<std::string> messages_;  // error texts; items point into them
};

}  // namespace planwarden::tmpl_ref
