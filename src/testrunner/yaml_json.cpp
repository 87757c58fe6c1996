/*
 * Writes a YAML node of a policy Document as compact JSON text. ToJson walks the tree with its own
 * stack of Open frames, not recursion, and refuses depth beyond policy::kMaxDepth. Scalars go
 * through appendScalar, which types each one by tag or by the core schema and writes null,
 * booleans and numbers in canonical form, everything else as a quoted string. Mapping entries come
 * from Mappings with merges applied, and keys are always written as strings.
 */
#include "testrunner/yaml_json.h"

#include <charconv>
#include <vector>

#include "policy/recorder.h"
#include "text/quote.h"

namespace planwarden::testrunner {

namespace {

using policy::CoreType;
using policy::Document;
using policy::Node;
using policy::NodeKind;
using policy::ScalarTag;

void appendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

// The scalar's type: by its tag, else by the core schema when plain.
CoreType typeOf(const Document& doc, const Node& n) {
  // An explicit tag decides; without one, a plain scalar is typed by its text, and a quoted or
  // block scalar is a string, so a quoted "1" stays the string "1".
  if (n.tag != ScalarTag::kNone) return policy::tagType(n.tag);
  return n.plain ? policy::resolvePlain(doc.Text(n)) : CoreType::kStr;
}

// Whether a text is a JSON number: what canonicalText gives for integers
// and finite floats, but not an integer too large for it (kept as written,
// hexadecimal say) or an infinity or NaN.
bool isJsonNumber(std::string_view s) {
  // from_chars refuses a value out of double range, 1e999 say, with result_out_of_range; the
  // first-character test turns away texts such as "inf" or "nan".
  double d;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, d);
  return ec == std::errc() && p == end && !s.empty() && s[0] != '+' &&
         (s[0] == '-' || (s[0] >= '0' && s[0] <= '9'));
}

types::Result<void> appendScalar(std::string& out, const Document& doc, uint32_t at) {
  const Node& n = doc.nodes[doc.Resolve(at)];
  const std::string_view text = doc.Text(n);
  const CoreType t = typeOf(doc, n);
  // A non-string tag whose text does not fit it is an error at the resolved node.
  if (t != CoreType::kStr && n.tag != ScalarTag::kNone && !policy::fitsTag(n.tag, text)) {
    return types::Unexpected(doc.ErrorAt(doc.Resolve(at), policy::misfitText(n.tag, text)));
  }
  switch (t) {
    case CoreType::kNull:
      out += "null";
      return {};
    case CoreType::kBool:
      out += policy::canonicalText(t, text);
      return {};
    case CoreType::kInt:
    case CoreType::kFloat: {
      // The canonical text, not the text as written, is what is checked and written; the error
      // quotes the original.
      const std::string num = policy::canonicalText(t, text);
      if (!isJsonNumber(num)) {
        return types::Unexpected(
            doc.ErrorAt(at, text::Quote(text) + " is a number JSON cannot hold"));
      }
      out += num;
      return {};
    }
    case CoreType::kStr:
      break;
  }
  appendString(out, text);
  return {};
}

// A collection being written: a sequence's next item node, or a mapping's
// entries and how many are out.
struct Open {
  uint32_t node;
  // For a sequence, the index of the next item node, starting at node + 1; for a mapping, the
  // index into entries of the next entry.
  uint32_t next = 0;
  const std::vector<policy::Entry>* entries = nullptr;
};

}  // namespace

types::Result<std::string> ToJson(const Document& doc, policy::Mappings& mappings, uint32_t node,
                                  size_t max_bytes) {
  std::string out;
  std::vector<Open> stack;
  // The error points at the node being converted, not at wherever the size ran over.
  auto tooLarge = [&] { return types::Unexpected(doc.ErrorAt(node, "the document is too large")); };
  auto start = [&](uint32_t at) -> types::Result<void> {
    const uint32_t i = doc.Resolve(at);
    const Node& n = doc.nodes[i];
    // Scalars are written at once and need no frame.
    if (n.kind == NodeKind::kScalar) return appendScalar(out, doc, at);
    // Only collections push frames, so only they count toward the depth limit.
    if (stack.size() >= policy::kMaxDepth) {
      return types::Unexpected(doc.ErrorAt(
          at, "the document nests deeper than " + std::to_string(policy::kMaxDepth) + " levels"));
    }
    if (n.kind == NodeKind::kSequence) {
      out += '[';
      stack.push_back({i, i + 1});
      return {};
    }
    auto entries = mappings.Of(i);
    if (!entries) return types::Unexpected(entries.error());
    out += '{';
    stack.push_back({i, 0, *entries});
    return {};
  };
  if (auto r = start(node); !r) return types::Unexpected(r.error());
  while (!stack.empty()) {
    // Size is checked once per step, so the output may pass max_bytes by one scalar before the
    // next step or the final check catches it.
    if (out.size() > max_bytes) return tooLarge();
    Open& o = stack.back();
    uint32_t child;
    if (o.entries == nullptr) {
      if (o.next >= doc.nodes[o.node].end) {
        out += ']';
        stack.pop_back();
        continue;
      }
      // The first item sits at node + 1; every later one needs a comma before it.
      if (o.next != o.node + 1) out += ',';
      child = o.next;
      // Jumping to the child's end moves to its next sibling, past any nested nodes.
      o.next = doc.nodes[o.next].end;
    } else {
      if (o.next == o.entries->size()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      // The entry is copied and o is not used after start(), since start's push_back may move the
      // frames o refers to.
      const policy::Entry e = (*o.entries)[o.next++];
      // next was already incremented, so a value above 1 means this is not the first entry.
      if (o.next > 1) out += ',';
      std::string_view key;
      if (!policy::KeyText(doc, e.key, &key)) {
        return types::Unexpected(doc.ErrorAt(e.key, "a key of a document must be a scalar"));
      }
      appendString(out, key);
      out += ':';
      child = e.value;
    }
    if (auto r = start(child); !r) return types::Unexpected(r.error());
  }
  // Catches output that grew past the limit on the last steps, when the loop has ended without
  // another check.
  if (out.size() > max_bytes) return tooLarge();
  return out;
}

}  // namespace planwarden::testrunner
