// The printf format loop: flags, argument indexes, width, precision, verb.
#include "fmt/fmt.h"
#include "fmt/formatter.h"
#include "text/utf8.h"

namespace planwarden::fmt {

using value::Value;

namespace {

// The bound is checked before each multiply in parseNum, so a parsed number stays far inside int's
// range.
constexpr int kMaxWidth = 1000000;

bool tooLarge(int64_t x) { return x > kMaxWidth || x < -kMaxWidth; }

// Decimal digits at s[i...]; on a number too large, consumes the whole rest.
bool parseNum(std::string_view s, size_t& i, int& num) {
  num = 0;
  bool any = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (tooLarge(num)) {
      i = s.size();
      num = 0;
      return false;
    }
    num = num * 10 + (s[i] - '0');
    any = true;
  }
  return any;
}

class Printf {
 public:
  Printf(std::string& out, std::string_view format, std::span<const Value> args, size_t limit)
      : fmt_(out, limit), format_(format), args_(args) {}

  void run();
  bool exceeded() const { return fmt_.exceeded(); }

 private:
  bool verb();  // after a '%'; false ends the format
  void parseFlags();
  void argIndex();
  void widthAndPrecision();
  bool starArg(int& num);
  void extras();

  Formatter fmt_;
  std::string_view format_;
  std::span<const Value> args_;
  // Byte offset of the next unread character of `format_`.
  size_t i_ = 0;
  // The argument the next verb or '*' consumes.
  size_t arg_ = 0;
  // Set by any "[" index; it suppresses the EXTRA report.
  bool reordered_ = false;
  bool good_arg_ = true;
  // True right after a well-formed index, so that digits following it can be rejected.
  bool after_index_ = false;
};

void Printf::parseFlags() {
  Flags& f = fmt_.flags;
  for (; i_ < format_.size(); ++i_) {
    switch (format_[i_]) {
      case '#':
        f.sharp = true;
        break;
      // Once '-' has been seen, '0' is ignored, and a later '-' clears it. Both "%-05d" and
      // "%0-5d" therefore pad with spaces on the right.
      case '0':
        f.zero = !f.minus;
        break;  // zero padding only on the left
      case '+':
        f.plus = true;
        break;
      case '-':
        f.minus = true;
        f.zero = false;
        break;
      case ' ':
        f.space = true;
        break;
      default:
        return;
    }
  }
}

// "[n]" selects argument n (from 1); a bad one marks the verb BADINDEX.
void Printf::argIndex() {
  after_index_ = false;
  if (i_ >= format_.size() || format_[i_] != '[') return;
  reordered_ = true;
  const size_t close = format_.find(']', i_ + 1);
  // Fewer than three bytes left, or no ']', means no index can be read; only the '[' is skipped.
  if (format_.size() - i_ < 3 || close == std::string_view::npos) {
    ++i_;
    good_arg_ = false;
    return;
  }
  size_t j = i_ + 1;
  int n = 0;
  const bool ok = parseNum(format_, j, n) && j == close;
  i_ = close + 1;
  // A non-numeric or oddly closed index still skips past ']'. An out-of-range one such as "[0]"
  // sets after_index_ before being marked BADINDEX.
  if (!ok) {
    good_arg_ = false;
    return;
  }
  after_index_ = true;
  if (n < 1 || static_cast<size_t>(n) > args_.size()) {
    good_arg_ = false;
    return;
  }
  arg_ = static_cast<size_t>(n - 1);
}

// A width or precision taken from the next argument, which must be an integer.
bool Printf::starArg(int& num) {
  num = 0;
  if (arg_ >= args_.size()) return false;
  // The argument is consumed even when it is not a usable integer.
  const Value v = args_[arg_++];
  if (!v.is(value::Kind::kInteger) || tooLarge(v.AsInteger())) return false;
  num = static_cast<int>(v.AsInteger());
  return true;
}

// Width and precision, each given as digits or "*", either after an index.
void Printf::widthAndPrecision() {
  Flags& f = fmt_.flags;
  if (i_ < format_.size() && format_[i_] == '*') {
    ++i_;
    f.wid_present = starArg(f.wid);
    if (!f.wid_present) fmt_.put("%!(BADWIDTH)");
    // A negative star width means left-justify. With (-5, 3), "%*d" gives "3    ".
    if (f.wid < 0) {
      f.wid = -f.wid;
      f.minus = true;
      f.zero = false;
    }
    after_index_ = false;
  } else {
    f.wid_present = parseNum(format_, i_, f.wid);
    if (after_index_ && f.wid_present) good_arg_ = false;  // "%[3]2d"
  }
  // A '.' that is the last byte is not read as a precision; it is left to become the verb.
  if (i_ + 1 >= format_.size() || format_[i_] != '.') return;
  ++i_;
  if (after_index_) good_arg_ = false;  // "%[3].2d"
  argIndex();
  if (i_ < format_.size() && format_[i_] == '*') {
    ++i_;
    f.prec_present = starArg(f.prec);
    // A negative star precision counts as absent and is reported as BADPREC.
    if (f.prec < 0) {
      f.prec = 0;
      f.prec_present = false;
    }
    if (!f.prec_present) fmt_.put("%!(BADPREC)");
    after_index_ = false;
  } else {
    parseNum(format_, i_, f.prec);
    f.prec_present = true;  // "%.f" means precision 0
  }
}

bool Printf::verb() {
  Flags& f = fmt_.flags;
  f = Flags();
  good_arg_ = true;
  parseFlags();
  argIndex();
  widthAndPrecision();
  // A second index may sit just before the verb. With args (a, b), "%[2]*[1]d" takes its width
  // from b and prints a.
  if (!after_index_) argIndex();
  if (i_ >= format_.size()) {
    fmt_.put("%!(NOVERB)");
    return false;
  }
  // The verb is one full UTF-8 rune, so i_ advances by its byte width.
  const text::DecodedRune r = text::DecodeRune(format_, i_);
  i_ += r.width;
  const char32_t verb = r.rune;
  if (verb == '%') {
    fmt_.put('%');  // takes no argument, ignores width and precision
  } else if (!good_arg_ || arg_ >= args_.size()) {
    fmt_.put("%!");
    fmt_.putRune(verb);
    fmt_.put(good_arg_ ? "(MISSING)" : "(BADINDEX)");
  } else {
    // For %v, '#' is moved into the literal-form flag and '+' is dropped.
    if (verb == 'v') {
      f.sharp_v = f.sharp;  // %#v: the literal form
      f.sharp = false;
      f.plus = false;
    }
    // The post-increment lets the next verb take the following argument.
    fmt_.printArg(args_[arg_++], verb);
  }
  return true;
}

// Arguments no verb used, unless indexes reordered them.
void Printf::extras() {
  // Example: "%d" with (1, true) gives "1%!(EXTRA bool=true)". The flags are reset so no width
  // from the last verb leaks into this report.
  if (reordered_ || arg_ >= args_.size()) return;
  fmt_.flags = Flags();
  fmt_.put("%!(EXTRA ");
  for (size_t k = arg_; k < args_.size(); ++k) {
    if (k > arg_) fmt_.put(", ");
    const Value v = args_[k];
    if (v.IsNothing() || v.IsNoValue()) {
      fmt_.put("<nil>");
      continue;
    }
    fmt_.put(TypeName(v));
    fmt_.put('=');
    fmt_.printArg(v, 'v');
  }
  fmt_.put(')');
}

void Printf::run() {
  // Literal text up to the next '%' goes out in one put; the loop also stops once output is
  // refused.
  while (i_ < format_.size() && !exceeded()) {
    const size_t pct = format_.find('%', i_);
    const size_t stop = pct == std::string_view::npos ? format_.size() : pct;
    fmt_.put(format_.substr(i_, stop - i_));
    i_ = stop;
    if (i_ >= format_.size()) break;
    ++i_;
    if (!verb()) break;
  }
  if (!exceeded()) extras();
}

}  // namespace

bool AppendPrintf(std::string& out, std::string_view format, std::span<const Value> args,
                  size_t limit) {
  // If out.size() + limit wraps around, the cap saturates to SIZE_MAX. Formatter's limit counts
  // all of `out`, so existing bytes are included.
  const size_t cap = out.size() + limit < out.size() ? SIZE_MAX : out.size() + limit;
  Printf p(out, format, args, cap);
  p.run();
  return !p.exceeded();
}

}  // namespace planwarden::fmt
