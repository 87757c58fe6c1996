// ToJson: an inline document of a test file as the JSON text the stage
// commands would read, so that it is decoded by the same reader.
#include <charconv>

#include "testrunner/yaml_tree.h"

namespace planwarden::testrunner {

namespace {

using policy::CoreType;
using policy::ScalarTag;

// Where the error is goes to *line; the message says what.
types::Error nodeError(const YamlNode& n, std::string_view what, int* line) {
  *line = n.line;
  return types::MakeError(std::string(what));
}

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
CoreType typeOf(const YamlNode& n) {
  if (n.tag != ScalarTag::kNone) return policy::tagType(n.tag);
  return n.plain ? policy::resolvePlain(n.text) : CoreType::kStr;
}

// Whether a text is a JSON number: what canonicalText gives for integers
// and finite floats, but not an integer too large for it (kept as written,
// hexadecimal say) or an infinity or NaN.
bool isJsonNumber(std::string_view s) {
  double d;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, d);
  return ec == std::errc() && p == end && !s.empty() && s[0] != '+' &&
         (s[0] == '-' || (s[0] >= '0' && s[0] <= '9'));
}

types::Result<void> appendScalar(std::string& out, const YamlNode& n, int* line) {
  const CoreType t = typeOf(n);
  if (n.tag != ScalarTag::kNone && t != CoreType::kStr && !policy::fitsTag(n.tag, n.text)) {
    return types::Unexpected(nodeError(n, "\"" + n.text + "\" does not fit its tag", line));
  }
  switch (t) {
    case CoreType::kNull:
      out += "null";
      return {};
    case CoreType::kBool:
      out += policy::canonicalText(t, n.text);
      return {};
    case CoreType::kInt:
    case CoreType::kFloat: {
      const std::string num = policy::canonicalText(t, n.text);
      if (!isJsonNumber(num)) {
        return types::Unexpected(
            nodeError(n, "\"" + n.text + "\" is a number JSON cannot hold", line));
      }
      out += num;
      return {};
    }
    case CoreType::kStr:
      break;
  }
  appendString(out, n.text);
  return {};
}

// A collection being written: the node and how many children are out.
struct Open {
  uint32_t node;
  size_t next;
};

}  // namespace

types::Result<std::string> ToJson(const YamlTree& tree, uint32_t node, size_t max_bytes,
                                  int* line) {
  std::string out;
  std::vector<Open> stack;
  auto start = [&](uint32_t i) -> types::Result<void> {
    const YamlNode& n = tree.at(i);
    if (n.kind == YamlKind::kScalar) return appendScalar(out, n, line);
    out += n.kind == YamlKind::kMapping ? '{' : '[';
    stack.push_back({i, 0});
    return {};
  };
  if (auto r = start(node); !r) return types::Unexpected(r.error());
  while (!stack.empty()) {
    if (out.size() > max_bytes) {
      return types::Unexpected(nodeError(tree.at(node), "the document is too large", line));
    }
    Open& o = stack.back();
    const YamlNode& n = tree.at(o.node);
    if (o.next == n.children.size()) {
      out += n.kind == YamlKind::kMapping ? '}' : ']';
      stack.pop_back();
      continue;
    }
    const bool is_key = n.kind == YamlKind::kMapping && o.next % 2 == 0;
    const uint32_t child = n.children[o.next++];
    if (o.next > 1) out += is_key || n.kind == YamlKind::kSequence ? "," : ":";
    if (is_key) {
      const YamlNode& k = tree.at(child);
      if (k.kind != YamlKind::kScalar) {
        return types::Unexpected(nodeError(k, "a key of a document must be a scalar", line));
      }
      appendString(out, k.text);
      continue;
    }
    if (auto r = start(child); !r) return types::Unexpected(r.error());
  }
  if (out.size() > max_bytes) {
    return types::Unexpected(nodeError(tree.at(node), "the document is too large", line));
  }
  return out;
}

}  // namespace planwarden::testrunner
