// Decodes the input with ParseJSONBytes and with a slow, simple reference
// decoder written here (recursive, std::string based, strtod for numbers,
// text::DecodeRune for UTF-8). Both must accept the same inputs and build the
// same tree; the tree must hold only valid UTF-8 and sorted, unique keys.
// The input is also read through a window of a few bytes, as a stream, and
// with a second thread taking over at a split point, which must give the
// same outcome, the cause of an error included; and so is the input laid out
// with indentation, which must read as the input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../unit/parser_indent.h"
#include "parser/json.h"
#include "parser/json_input.h"
#include "parser/json_split.h"
#include "text/utf8.h"
#include "types/app_error.h"
#include "value/print.h"

using planwarden::value::Kind;
using planwarden::value::Value;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kReferenceDepth = 200;  // deeper inputs are only checked for safety

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "parser_json_fuzz: %s\n", what);
  std::abort();
}

// The reference decoder writes the same canonical form as canonical() below.
struct Reference {
  std::string_view s;
  size_t i = 0;
  bool too_deep = false;

  void space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  bool lit(std::string_view w) {
    if (s.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  }
  int hex4(size_t at) {
    if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
    int u = 0;
    for (size_t k = at + 2; k < at + 6; ++k) {
      char c = s[k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return -1;
      u = u * 16 + d;
    }
    return u;
  }
  bool str(std::string& out) {
    if (!lit("\"")) return false;
    for (;;) {
      if (i >= s.size()) return false;
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c != '\\') {
        auto [r, w] = planwarden::text::DecodeRune(s, i);
        planwarden::text::AppendRune(out, r);  // invalid bytes come back as U+FFFD, width 1
        i += w;
        continue;
      }
      if (i + 1 >= s.size()) return false;
      const std::string_view simple = "\"\\/bfnrt", value = "\"\\/\b\f\n\r\t";
      if (size_t k = simple.find(s[i + 1]); k != std::string_view::npos) {
        out += value[k];
        i += 2;
        continue;
      }
      int u = hex4(i);
      if (u < 0) return false;
      i += 6;
      if (u >= 0xD800 && u <= 0xDBFF) {
        int lo = hex4(i);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          i += 6;
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        } else {
          u = 0xFFFD;
        }
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        u = 0xFFFD;
      }
      planwarden::text::AppendRune(out, static_cast<char32_t>(u));
    }
    ++i;
    return true;
  }
  bool digits() {
    size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  }
  bool num(std::string& out) {
    size_t from = i;
    lit("-");
    if (lit("0")) {
    } else if (i < s.size() && s[i] >= '1' && s[i] <= '9') {
      digits();
    } else {
      return false;
    }
    if (lit(".") && !digits()) return false;
    if (lit("e") || lit("E")) {
      if (!lit("+")) lit("-");
      if (!digits()) return false;
    }
    std::string text(s.substr(from, i - from));
    double d = std::strtod(text.c_str(), nullptr);
    if (std::isinf(d)) return false;
    char buf[64];
    std::snprintf(buf, sizeof buf, "n%a;", d);
    out += buf;
    return true;
  }
  // Appends the canonical form of the value at i.
  bool val(std::string& out, int depth) {
    space();
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '[' || c == '{') {
      if (depth == kReferenceDepth) {
        too_deep = true;
        return false;
      }
      ++i;
      space();
      if (c == '[') {
        out += '[';
        if (lit("]")) return out += ']', true;
        do {
          if (!val(out, depth + 1)) return false;
          space();
        } while (lit(","));
        return lit("]") && (out += ']', true);
      }
      std::map<std::string, std::string> members;  // later keys replace earlier ones
      if (!lit("}")) {
        do {
          space();
          std::string k, v;
          if (!str(k)) return false;
          space();
          if (!lit(":") || !val(v, depth + 1)) return false;
          members[k] = v;
          space();
        } while (lit(","));
        if (!lit("}")) return false;
      }
      out += '{';
      for (const auto& [k, v] : members) out += "s" + std::to_string(k.size()) + ":" + k + v;
      out += '}';
      return true;
    }
    if (c == '"') {
      std::string t;
      if (!str(t)) return false;
      out += "s" + std::to_string(t.size()) + ":" + t;
      return true;
    }
    if (lit("true")) return out += 'T', true;
    if (lit("false")) return out += 'F', true;
    if (lit("null")) return out += 'N', true;
    return num(out);
  }
};

void canonical(Value v, std::string& out) {
  switch (v.kind()) {
    case Kind::kNothing:
      out += 'N';
      return;
    case Kind::kBool:
      out += v.AsBool() ? 'T' : 'F';
      return;
    case Kind::kNumber: {
      if (!std::isfinite(v.AsNumber())) fail("number not finite");
      char buf[64];
      std::snprintf(buf, sizeof buf, "n%a;", v.AsNumber());
      out += buf;
      return;
    }
    case Kind::kText: {
      std::string_view t = v.AsText();
      if (!planwarden::text::IsValidUTF8(t)) fail("text is not valid UTF-8");
      out += "s" + std::to_string(t.size()) + ":";
      out += t;
      return;
    }
    case Kind::kList:
      out += '[';
      for (Value item : v.Items()) canonical(item, out);
      out += ']';
      return;
    case Kind::kObject: {
      out += '{';
      std::string_view last;
      bool first = true;
      for (const auto& m : v.Members()) {
        if (!first && !(last < m.key.AsText())) fail("keys not sorted and unique");
        first = false;
        last = m.key.AsText();
        canonical(Value(m.key), out);
        canonical(m.value, out);
      }
      out += '}';
      return;
    }
    default:
      fail("unexpected kind in a document");
  }
}

}  // namespace

// The error code and, unless `code_only`, its cause; or the form of the
// tree: canonical (recursive) for shallow trees, printed for deep ones.
std::string outcomeOf(const planwarden::types::Result<planwarden::parser::DocumentPtr>& doc,
                      bool deep, bool code_only = false) {
  if (!doc) {
    const auto* e = planwarden::types::errorAs<planwarden::types::AppError>(doc.error());
    if (e == nullptr) return "not an AppError";
    return "error " + e->Code + (e->Cause && !code_only ? ": " + e->Cause.message() : "");
  }
  if (deep) return planwarden::value::Printed((*doc)->Root());
  std::string out;
  canonical((*doc)->Root(), out);
  return out;
}

// Reads the input in a window of 1 to 16 bytes, as a stream, and with a
// split point near an offset that depends on the input, and compares with
// the plain reading.
void checkOtherReadings(std::string_view input, const std::string& plain, bool deep) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : input) h = (h ^ c) * 0x100000001b3ull;
  planwarden::parser::MemorySource source(input);
  planwarden::parser::ReadOptions small;
  small.window_bytes = 1 + h % 16;
  if (outcomeOf(planwarden::parser::ParseJSONFrom(source, small), deep) != plain) {
    fail("a small window changes the outcome");
  }
  planwarden::parser::ReadOptions split;
  split.window_bytes = 1 + (h >> 8) % 64;
  split.split_target = input.empty() ? 0 : (h >> 16) % input.size();
  if (outcomeOf(planwarden::parser::ParseJSONFrom(source, split), deep) != plain) {
    fail("a split point changes the outcome");
  }
  planwarden::parser::MemorySource stream(input, 1 + (h >> 24) % 7, /*seekable=*/false);
  if (outcomeOf(planwarden::parser::ParseJSONFrom(stream, small), deep) != plain) {
    fail("reading as a stream changes the outcome");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = planwarden::parser::ParseJSONBytes(input);

  Reference ref{input};
  std::string want;
  bool ref_ok = ref.val(want, 0);
  if (ref_ok) {
    ref.space();
    ref_ok = ref.i == input.size();
  }
  const std::string plain = outcomeOf(doc, ref.too_deep);
  checkOtherReadings(input, plain, ref.too_deep);
  // Indentation moves the place of an error, so only the code must stay.
  const std::string indented = planwarden::parser::IndentJson(input);
  auto indented_doc = planwarden::parser::ParseJSONBytes(indented);
  if (outcomeOf(indented_doc, ref.too_deep, true) != outcomeOf(doc, ref.too_deep, true)) {
    fail("indentation changes the outcome");
  }
  checkOtherReadings(indented, outcomeOf(indented_doc, ref.too_deep), ref.too_deep);
  if (!doc) {
    const auto* e = planwarden::types::errorAs<planwarden::types::AppError>(doc.error());
    if (e == nullptr) fail("error is not an AppError");
    if (e->Code == "INPUT_INVALID" && !(ref_ok && want == "N")) fail("null mismatch");
    if (e->Code == "INPUT_MISSING" && size != 0) fail("INPUT_MISSING for a non-empty input");
    if (e->Code == "INPUT_PARSE" && ref_ok) fail("rejected what the reference accepts");
    return 0;
  }
  Value root = (*doc)->Root();
  (void)planwarden::value::Printed(root);  // reads every byte of the tree, at any depth
  if (ref.too_deep) return 0;
  if (!ref_ok) fail("accepted what the reference rejects");
  std::string got;
  canonical(root, got);
  if (got != want) fail("tree differs from the reference");
  return 0;
}
