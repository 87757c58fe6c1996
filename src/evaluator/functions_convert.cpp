// Conversions and the two diagnostics, typeOf and debug.
#include <cmath>
#include <string>

#include "evaluator/functions_impl.h"
#include "fmt/fmt.h"
#include "text/number.h"
#include "text/quote.h"
#include "value/print.h"

namespace planwarden::evaluator {

namespace {

FuncResult toString(CallContext& ctx, std::span<const Value> a) {
  const Value v = a[0];
  switch (v.kind()) {
    case Kind::kText:
      return v;
    case Kind::kInteger:
      return ctx.arena().Text(text::FormatInteger(v.AsInteger()));
    case Kind::kNumber:
      return ctx.arena().Text(text::FormatNumberPlain(v.AsNumber()));
    case Kind::kNothing:
    case Kind::kNoValue:
      return ctx.arena().Text("<nil>");
    default:
      // Lists, objects, booleans and the remaining kinds are printed through LimitedText, which
      // passes a length limit to value::AppendPrinted.
      return tmpl::LimitedText(
          ctx, [v](std::string& out, size_t limit) { return value::AppendPrinted(out, v, limit); });
  }
}

// An optional sign and decimal digits, nothing else, within 64 bits.
FuncResult parseInteger(CallContext& ctx, std::string_view s) {
  auto invalid = [s](std::string message) {
    // The message quotes at most the first 64 bytes of the input and marks a longer one with
    // "...".
    message += text::Quote(s.substr(0, 64));
    if (s.size() > 64) message += "...";
    return funcError(std::move(message));
  };
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) i = 1;
  // A lone sign or an empty text has no digits and is invalid.
  if (i == s.size()) return invalid("invalid integer ");
  // The magnitude limit is 2^63 for negatives and 2^63-1 otherwise, so "-9223372036854775808"
  // parses but "9223372036854775808" is out of range.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t u = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return invalid("invalid integer ");
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Checks u*10+d <= limit without overflowing: with limit 2^63-1 and u = 922337203685477580, d
    // = 8 fails since (limit-8)/10 is 922337203685477579, while d = 7 passes.
    if (u > (limit - d) / 10) return invalid("integer out of range ");
    u = u * 10 + d;
  }
  // Negating in unsigned arithmetic lets a magnitude of 2^63 become INT64_MIN without signed
  // overflow.
  return ctx.arena().Integer(static_cast<int64_t>(negative ? 0 - u : u));
}

FuncResult toInt(CallContext& ctx, std::span<const Value> a) {
  const Value v = a[0];
  switch (v.kind()) {
    case Kind::kInteger:
      return v;
    case Kind::kNumber: {
      // Truncated toward zero; outside the 64-bit range (NaN too) the most
      // negative integer, as the machine's own conversion gives.
      const double d = std::trunc(v.AsNumber());
      // The negated test also catches NaN, whose comparisons are all false; 2^63 itself is
      // excluded because it does not fit in int64_t.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        return ctx.arena().Integer(INT64_MIN);
      }
      return ctx.arena().Integer(static_cast<int64_t>(d));
    }
    case Kind::kText:
      return parseInteger(ctx, v.AsText());
    default:
      return funcError("cannot convert " + std::string(fmt::TypeName(v)) + " to int");
  }
}

FuncResult toBool(CallContext&, std::span<const Value> a) {
  const Value v = a[0];
  if (v.is(Kind::kBool)) return v;
  // Integers, numbers, nil and containers are all false; only bools pass through and only texts
  // are examined.
  if (!v.is(Kind::kText)) return Value::Bool(false);
  const std::string_view s = v.AsText();
  // Only these six exact spellings are true; "yes" or " true" with a leading space give false.
  return Value::Bool(s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True");
}

FuncResult typeOf(CallContext& ctx, std::span<const Value> a) {
  return ctx.arena().Text(fmt::TypeName(a[0]));
}

FuncResult debug(CallContext& ctx, std::span<const Value> a) {
  // Like toString's fallback, the debug rendering is written under the limit LimitedText supplies.
  return tmpl::LimitedText(
      ctx, [v = a[0]](std::string& out, size_t limit) { return fmt::AppendDebug(out, v, limit); });
}

}  // namespace

void addConversionFunctions(std::vector<tmpl::Function>& t) {
  const std::vector<ParamKind> any = {ParamKind::kAny};
  t.push_back({.name = "toString", .params = any, .impl = toString});
  t.push_back({.name = "toInt", .params = any, .returns_error = true, .impl = toInt});
  t.push_back({.name = "toBool", .params = any, .impl = toBool});
  t.push_back({.name = "typeOf", .params = any, .impl = typeOf});
  t.push_back({.name = "debug", .params = any, .impl = debug});
}

}  // namespace planwarden::evaluator
