// Reference copy (see tests/fuzz/reference/README.md): do not change.
#include "tmpl_ref/lex.h"

#include <algorithm>
#include <iterator>

#include "text/quote.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "tmpl_ref/strcat.h"

namespace planwarden::tmpl_ref {
namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
constexpr size_t kTrimMarkerLen = 2;  // "- " or " -"
constexpr std::string_view kSpaceChars = " \t\r\n";
constexpr std::string_view kDecimalDigits = "0123456789_";  // "_" may separate digits

bool isSpace(char32_t r) { return r == ' ' || r == '\t' || r == '\r' || r == '\n'; }

bool isAlphaNumeric(char32_t r) { return r == '_' || text::IsLetter(r) || text::IsDigit(r); }

// A digit of any script may continue an identifier but not start one.
bool startsIdentifier(char32_t r) { return r == '_' || text::IsLetter(r); }

// A trim marker is a minus sign followed by one of the four spaces, so "{{-3}}" keeps -3 as a
// number while "{{- 3}}" trims the text before the action.
bool hasLeftTrimMarker(std::string_view s) {
  return s.size() >= 2 && s[0] == '-' && isSpace(static_cast<unsigned char>(s[1]));
}

bool hasRightTrimMarker(std::string_view s) {
  return s.size() >= 2 && isSpace(static_cast<unsigned char>(s[0])) && s[1] == '-';
}

// The number of trailing space characters, or the whole size when the text is all spaces; for "ab
// \n", find_last_not_of gives 1 and the result is 4 - 1 - 1 = 2.
size_t rightTrimLength(std::string_view s) {
  size_t n = s.find_last_not_of(kSpaceChars);
  return n == std::string_view::npos ? s.size() : s.size() - n - 1;
}

size_t leftTrimLength(std::string_view s) {
  size_t n = s.find_first_not_of(kSpaceChars);
  return n == std::string_view::npos ? s.size() : n;
}

int countNewlines(std::string_view s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// Only runes below 0x80 can match: the cast to char would otherwise let a wider rune compare equal
// to an unrelated byte of `set`.
bool contains(std::string_view set, char32_t r) {
  return r < 0x80 && set.find(static_cast<char>(r)) != std::string_view::npos;
}

struct Keyword {
  std::string_view word;
  ItemType type;
};
// Searched in order by lexIdentifier; "true" and "false" are not here and become bool items there.
constexpr Keyword kKeywords[] = {
    {"block", ItemType::kBlock},
    {"break", ItemType::kBreak},
    {"continue", ItemType::kContinue},
    {"define", ItemType::kDefine},
    {"else", ItemType::kElse},
    {"end", ItemType::kEnd},
    {"if", ItemType::kIf},
    {"nil", ItemType::kNil},
    {"range", ItemType::kRange},
    {"template", ItemType::kTemplate},
    {"with", ItemType::kWith},
};

// The first n runes of s (an invalid byte counts as one rune).
std::string_view firstRunes(std::string_view s, size_t n) {
  // Steps by the decoded width of each rune, so a multibyte rune is never cut in half.
  size_t i = 0;
  for (; n > 0 && i < s.size(); --n) i += text::DecodeRune(s, i).width;
  return s.substr(0, i);
}

}  // namespace

// Types above kKeyword print as <word>. Longer values are cut by bytes but shortened by runes:
// twelve bytes of four three-byte runes exceed ten, yet all four runes are kept before the "...".
std::string ItemString(const Item& item) {
  if (item.type == ItemType::kEOF) return "EOF";
  if (item.type == ItemType::kError) return std::string(item.val);
  if (item.type > ItemType::kKeyword) {
    std::string out(1, '<');
    out.append(item.val);
    out.push_back('>');
    return out;
  }
  if (item.val.size() > 10) return Cat({text::Quote(firstRunes(item.val, 10)), "..."});
  return text::Quote(item.val);
}

// Indexed by the numeric value of State, so the entries must follow the enum's order; the
// static_assert in Next checks only that the lengths agree.
const Lexer::StateFn Lexer::kStates[] = {
    nullptr,
    &Lexer::lexText,
    &Lexer::lexLeftDelim,
    &Lexer::lexComment,
    &Lexer::lexRightDelim,
    &Lexer::lexInsideAction,
    &Lexer::lexSpace,
    &Lexer::lexIdentifier,
    &Lexer::lexField,
    &Lexer::lexVariable,
    &Lexer::lexQuote,
    &Lexer::lexRawQuote,
    &Lexer::lexChar,
    &Lexer::lexNumber,
};

Lexer::Lexer(std::string_view input, bool break_ok, bool continue_ok)
    : input_(input), break_ok_(break_ok), continue_ok_(continue_ok) {}

// Each call yields one item. item_ starts as EOF at the current position, and the state functions
// run until one of them returns kDone. Whether the previous item left the lexer inside an action
// decides where scanning resumes.
Item Lexer::Next() {
  static_assert(std::size(kStates) == static_cast<size_t>(State::kCount),
                "one state function per state, in the order of State");
  item_ = Item{ItemType::kEOF, static_cast<uint32_t>(pos_), "EOF", start_line_};
  State state = inside_action_ ? State::kInsideAction : State::kText;
  while (state != State::kDone) state = kStates[static_cast<int>(state)](*this);
  return item_;
}

// At the end of the input, width_ becomes 0 and at_eof_ is set, so a following backup does not
// move; newlines are counted as they are read.
char32_t Lexer::next() {
  if (pos_ >= input_.size()) {
    at_eof_ = true;
    width_ = 0;
    return kEof;
  }
  text::DecodedRune d = text::DecodeRune(input_, pos_);
  width_ = d.width;
  pos_ += d.width;
  if (d.rune == '\n') ++line_;
  return d.rune;
}

char32_t Lexer::peek() {
  char32_t r = next();
  backup();
  return r;
}

// Undoes only the most recent next(), since width_ holds a single width; stepping back onto a
// newline takes that line off again.
void Lexer::backup() {
  if (!at_eof_ && pos_ > 0) {
    pos_ -= width_;
    if (input_[pos_] == '\n') --line_;
  }
  at_eof_ = false;
}

// The item spans start_ up to pos_ and carries the line it began on; the next item then begins
// here.
Item Lexer::thisItem(ItemType t) {
  Item i{t, static_cast<uint32_t>(start_), input_.substr(start_, pos_ - start_), start_line_};
  start_ = pos_;
  start_line_ = line_;
  return i;
}

Lexer::State Lexer::emit(ItemType t) { return emitItem(thisItem(t)); }

Lexer::State Lexer::emitItem(const Item& i) {
  item_ = i;
  return State::kDone;
}

// Counts the newlines it skips itself, because every caller here has moved pos_ directly rather
// than through next().
void Lexer::ignore() {
  line_ += countNewlines(input_.substr(start_, pos_ - start_));
  start_ = pos_;
  start_line_ = line_;
}

bool Lexer::accept(std::string_view valid) {
  if (contains(valid, next())) return true;
  backup();
  return false;
}

void Lexer::acceptRun(std::string_view valid) {
  while (contains(valid, next())) {
  }
  backup();
}

// The message is kept in messages_ so the item can point into it; the input is then emptied and
// the position reset, so scanning cannot continue past the error.
Lexer::State Lexer::errorf(std::string msg) {
  messages_.push_back(std::move(msg));
  item_ = Item{ItemType::kError, static_cast<uint32_t>(start_), messages_.back(), start_line_};
  start_ = 0;
  pos_ = 0;
  input_ = input_.substr(0, 0);
  return State::kDone;
}

// Also recognises " -}}", setting *trim; the substr after the marker is in range because
// hasRightTrimMarker already required two characters.
bool Lexer::atRightDelim(bool* trim) const {
  std::string_view rest = input_.substr(pos_);
  *trim = false;
  if (hasRightTrimMarker(rest) && rest.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
    *trim = true;
    return true;
  }
  return rest.starts_with(kRightDelim);
}

// Whether the input is at a character that may end an identifier, field or
// variable.
bool Lexer::atTerminator() {
  // Only peeks, so the rune stays for the next state; "}}" counts as a terminator through the
  // default case.
  char32_t r = peek();
  if (isSpace(r)) return true;
  switch (r) {
    case kEof:
    case '.':
    case ',':
    case '|':
    case ':':
    case ')':
    case '(':
      return true;
    default:
      return input_.substr(pos_).starts_with(kRightDelim);
  }
}

// For "a  {{- x}}": x is 3, the marker is present, and rightTrimLength("a  ") is 2. The text item
// is "a", and the two spaces are then skipped by ignore. Text made up only of trimmed space yields
// no item, and scanning goes straight to the delimiter.
Lexer::State Lexer::lexText(Lexer& l) {
  size_t x = l.input_.find(kLeftDelim, l.pos_);
  if (x != std::string_view::npos) {
    if (x > l.pos_) {
      l.pos_ = x;
      size_t trim = 0;
      if (hasLeftTrimMarker(l.input_.substr(x + kLeftDelim.size()))) {
        trim = rightTrimLength(l.input_.substr(l.start_, l.pos_ - l.start_));
      }
      l.pos_ -= trim;
      l.line_ += countNewlines(l.input_.substr(l.start_, l.pos_ - l.start_));
      Item i = l.thisItem(ItemType::kText);
      l.pos_ += trim;
      l.ignore();
      if (!i.val.empty()) return l.emitItem(i);
    }
    return State::kLeftDelim;
  }
  l.pos_ = l.input_.size();
  if (l.pos_ > l.start_) {
    l.line_ += countNewlines(l.input_.substr(l.start_));
    return l.emit(ItemType::kText);
  }
  return l.emit(ItemType::kEOF);
}

Lexer::State Lexer::lexLeftDelim(Lexer& l) {
  l.pos_ += kLeftDelim.size();
  bool trim = hasLeftTrimMarker(l.input_.substr(l.pos_));
  size_t after_marker = trim ? kTrimMarkerLen : 0;
  if (l.input_.substr(l.pos_ + after_marker).starts_with(kLeftComment)) {
    l.pos_ += after_marker;
    l.ignore();
    return State::kComment;
  }
  Item i = l.thisItem(ItemType::kLeftDelim);
  l.inside_action_ = true;
  l.pos_ += after_marker;
  l.ignore();
  l.paren_depth_ = 0;
  return l.emitItem(i);
}

// Comments are dropped; the lines they span still count.
Lexer::State Lexer::lexComment(Lexer& l) {
  l.pos_ += kLeftComment.size();
  size_t x = l.input_.find(kRightComment, l.pos_);
  if (x == std::string_view::npos) return l.errorf("unclosed comment");
  l.pos_ = x + kRightComment.size();
  bool trim;
  if (!l.atRightDelim(&trim)) return l.errorf("comment ends before closing delimiter");
  l.ignore();
  if (trim) l.pos_ += kTrimMarkerLen;
  l.pos_ += kRightDelim.size();
  if (trim) l.pos_ += leftTrimLength(l.input_.substr(l.pos_));
  l.ignore();
  return State::kText;
}

// The " -" marker is skipped before the item is made, so the item is only "}}". With trimming, the
// space after it is dropped before the next text item begins.
Lexer::State Lexer::lexRightDelim(Lexer& l) {
  bool trim;
  l.atRightDelim(&trim);
  if (trim) {
    l.pos_ += kTrimMarkerLen;
    l.ignore();
  }
  l.pos_ += kRightDelim.size();
  Item i = l.thisItem(ItemType::kRightDelim);
  if (trim) {
    l.pos_ += leftTrimLength(l.input_.substr(l.pos_));
    l.ignore();
  }
  l.inside_action_ = false;
  return l.emitItem(i);
}

// The closing delimiter is checked before anything else, so "}}" ends the action at any point; it
// is an error only while a parenthesis is still open.
Lexer::State Lexer::lexInsideAction(Lexer& l) {
  bool trim;
  if (l.atRightDelim(&trim)) {
    if (l.paren_depth_ == 0) return State::kRightDelim;
    return l.errorf("unclosed left paren");
  }
  char32_t r = l.next();
  if (r == kEof) return l.errorf("unclosed action");
  if (isSpace(r)) {
    l.backup();  // the space may start " -}}"
    return State::kSpace;
  }
  switch (r) {
    case '=':
      return l.emit(ItemType::kAssign);
    case ':':
      if (l.next() != '=') return l.errorf("expected :=");
      return l.emit(ItemType::kDeclare);
    case '|':
      return l.emit(ItemType::kPipe);
    case '"':
      return State::kQuote;
    case '`':
      return State::kRawQuote;
    case '$':
      return State::kVariable;
    case '\'':
      return State::kChar;
    case '(':
      ++l.paren_depth_;
      return l.emit(ItemType::kLeftParen);
    case ')':
      // The depth is decremented before it is tested, so a ")" with nothing open makes it negative
      // and fails.
      if (--l.paren_depth_ < 0) return l.errorf("unexpected right paren");
      return l.emit(ItemType::kRightParen);
    case '.':
      // ".field" unless a digit follows, which makes a number.
      if (l.pos_ < l.input_.size()) {
        char c = l.input_[l.pos_];
        if (c < '0' || c > '9') return State::kField;
      }
      l.backup();
      return State::kNumber;
    default:
      break;
  }
  // A sign starts a number here; scanNumber and the parser decide whether one follows.
  if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
    l.backup();
    return State::kNumber;
  }
  if (startsIdentifier(r)) {
    l.backup();
    return State::kIdentifier;
  }
  // Any other printable ASCII character becomes a one-character item; other runes are errors.
  if (r < 0x7F && r >= 0x20) return l.emit(ItemType::kChar);
  return l.errorf(Cat({"unrecognized character in action: ", text::QuoteRuneHashU(r)}));
}

// For "x  -}}", both spaces are read; the second one belongs to " -}}", so it is given back and a
// single space is emitted. When there was only one space, backing up leaves nothing to emit, so
// scanning moves straight to the delimiter.
Lexer::State Lexer::lexSpace(Lexer& l) {
  int spaces = 0;
  while (isSpace(l.peek())) {
    l.next();
    ++spaces;
  }
  // A trim-marked right delimiter starts with a space: leave that space.
  std::string_view from_last = l.input_.substr(l.pos_ - 1);
  if (hasRightTrimMarker(from_last) && from_last.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
    l.backup();
    if (spaces == 1) return State::kRightDelim;
  }
  return l.emit(ItemType::kSpace);
}

// break and continue count as keywords only where the constructor allowed them; elsewhere they are
// ordinary identifiers.
Lexer::State Lexer::lexIdentifier(Lexer& l) {
  char32_t r;
  while (isAlphaNumeric(r = l.next())) {
  }
  l.backup();
  std::string_view word = l.input_.substr(l.start_, l.pos_ - l.start_);
  if (!l.atTerminator()) return l.errorf(Cat({"bad character ", text::QuoteRuneHashU(r)}));
  for (const Keyword& k : kKeywords) {
    if (k.word != word) continue;
    if ((k.type == ItemType::kBreak && !l.break_ok_) ||
        (k.type == ItemType::kContinue && !l.continue_ok_)) {
      return l.emit(ItemType::kIdentifier);
    }
    return l.emit(k.type);
  }
  if (word == "true" || word == "false") return l.emit(ItemType::kBool);
  return l.emit(ItemType::kIdentifier);
}

Lexer::State Lexer::lexField(Lexer& l) { return lexFieldOrVariable(l, ItemType::kField); }

Lexer::State Lexer::lexVariable(Lexer& l) {
  if (l.atTerminator()) return l.emit(ItemType::kVariable);  // "$" alone
  return lexFieldOrVariable(l, ItemType::kVariable);
}

Lexer::State Lexer::lexFieldOrVariable(Lexer& l, ItemType typ) {
  // Only a field can reach this at a terminator, since lexVariable handles a lone "$": a lone "."
  // is the dot.
  if (l.atTerminator()) return l.emit(typ == ItemType::kVariable ? typ : ItemType::kDot);
  char32_t r;
  while (isAlphaNumeric(r = l.next())) {
  }
  l.backup();
  if (!l.atTerminator()) return l.errorf(Cat({"bad character ", text::QuoteRuneHashU(r)}));
  return l.emit(typ);
}

Lexer::State Lexer::lexQuote(Lexer& l) {
  return lexEscapedQuote(l, '"', "unterminated quoted string", ItemType::kString);
}

Lexer::State Lexer::lexChar(Lexer& l) {
  return lexEscapedQuote(l, '\'', "unterminated character constant", ItemType::kCharConstant);
}

// A quoted text in which a backslash escapes the next character; it must
// end on the line it starts on.
Lexer::State Lexer::lexEscapedQuote(Lexer& l, char32_t quote, std::string_view unterminated,
                                    ItemType typ) {
  // A backslash skips the character after it, unless that is a newline or the end of the input,
  // which fall through to the error. Escapes are not decoded here: the item is the raw text,
  // quotes included.
  for (;;) {
    char32_t r = l.next();
    if (r == '\\') {
      r = l.next();
      if (r != kEof && r != '\n') continue;
    }
    if (r == kEof || r == '\n') return l.errorf(std::string(unterminated));
    if (r == quote) break;
  }
  return l.emit(typ);
}

// A raw string may span lines, and next() counts the newlines inside it.
Lexer::State Lexer::lexRawQuote(Lexer& l) {
  for (;;) {
    char32_t r = l.next();
    if (r == kEof) return l.errorf("unterminated raw quoted string");
    if (r == '`') break;
  }
  return l.emit(ItemType::kRawString);
}

// Scans loosely ("089" and "0x0.2" pass); the parser's conversion rejects
// what is not a number.
bool Lexer::scanNumber() {
  // The order is sign, base prefix, digits, fraction, exponent, then an optional "i". Hex digits
  // include "e", which is why only decimal numbers take that exponent. For "0x1p-2", the prefix is
  // 0x, the digit is 1, and "p-2" is the exponent. For "12ab", the scan stops at "a", which is
  // alphanumeric, so it fails.
  accept("+-");
  // Only decimal numbers take an exponent "e"; only hex ones take "p" (a power of two).
  enum class Base { kDecimal, kHex, kOctal, kBinary } base = Base::kDecimal;
  std::string_view digits = kDecimalDigits;
  if (accept("0")) {
    if (accept("xX")) {
      base = Base::kHex;
      digits = "0123456789abcdefABCDEF_";
    } else if (accept("oO")) {
      base = Base::kOctal;
      digits = "01234567_";
    } else if (accept("bB")) {
      base = Base::kBinary;
      digits = "01_";
    }
  }
  acceptRun(digits);
  if (accept(".")) acceptRun(digits);
  if (base == Base::kDecimal && accept("eE")) {
    accept("+-");
    acceptRun(kDecimalDigits);
  }
  if (base == Base::kHex && accept("pP")) {
    accept("+-");
    acceptRun(kDecimalDigits);
  }
  accept("i");
  if (isAlphaNumeric(peek())) {
    next();
    return false;
  }
  return true;
}

Lexer::State Lexer::lexNumber(Lexer& l) {
  auto bad = [&l] {
    return l.errorf(
        Cat({"bad number syntax: ", text::Quote(l.input_.substr(l.start_, l.pos_ - l.start_))}));
  };
  // A sign directly after a number makes a complex constant. For "1+2i", the second scan reads
  // "+2i" and the last character is "i"; for "1+2" the last character is "2", so it is rejected.
  if (!l.scanNumber()) return bad();
  char32_t sign = l.peek();
  if (sign == '+' || sign == '-') {
    // A complex constant: 1+2i, no spaces, ending in "i".
    if (!l.scanNumber() || l.input_[l.pos_ - 1] != 'i') return bad();
    return l.emit(ItemType::kComplex);
  }
  return l.emit(ItemType::kNumber);
}

}  // namespace planwarden::tmpl_ref
