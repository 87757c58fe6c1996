// Arguments by kind: nothing, scalars, and lists and objects walked without
// recursion, the verb applied to every element.
#include <vector>

#include "fmt/fmt.h"
#include "fmt/formatter.h"
#include "text/utf8.h"

namespace planwarden::fmt {

using value::Kind;
using value::Value;

namespace {

// The verbs each scalar kind accepts; anything else is a bad verb.
std::u32string_view verbsFor(Kind k) {
  // printScalar accepts a verb only when it appears in this set; the empty set covers container
  // and nil kinds, which printArg routes elsewhere first.
  switch (k) {
    case Kind::kBool:
      return U"tv";
    case Kind::kInteger:
      return U"vdboOxXcqU";
    case Kind::kNumber:
      return U"vbgGxXfFeE";
    case Kind::kText:
      return U"vsqxX";
    default:
      return U"";
  }
}

// A text list counts as a container, so it is walked through `Items()` like any other list.
bool isContainer(Value v) {
  const Kind k = v.kind();
  return k == Kind::kList || k == Kind::kTextList || k == Kind::kObject;
}

bool isNil(Value v) { return v.IsNothing() || v.IsNoValue(); }

// `next` is the index of the next item or member to write; when it reaches the container's size,
// the closing bracket is written and the frame popped.
struct Frame {
  Value container;
  size_t next;
};

}  // namespace

// %T is checked first, so it works on nil too. Under %v, a no-value prints "<no value>" normally
// but "<nil>" in the literal form.
void Formatter::printArg(Value v, char32_t verb) {
  if (verb == 'T') return pad(truncate(TypeName(v)), false);
  if (verb == 'p') return badVerb(v, verb);  // values have no addresses
  if (isNil(v)) {
    if (verb != 'v') return badVerb(v, verb);
    return pad(v.IsNoValue() && !flags.sharp_v ? "<no value>" : "<nil>", false);
  }
  if (isContainer(v)) return printContainer(v, verb);
  printScalar(v, verb);
}

void Formatter::printScalar(Value v, char32_t verb) {
  const Kind k = v.kind();
  // Example: %d on a float64 fails this check and produces "%!d(float64=...)".
  if (verbsFor(k).find(verb) == std::u32string_view::npos) return badVerb(v, verb);
  switch (k) {
    case Kind::kBool:
      return pad(v.AsBool() ? "true" : "false", false);
    case Kind::kInteger:
      return fmtIntVerb(v.AsInteger(), verb);
    case Kind::kNumber:
      return fmtFloatVerb(v.AsNumber(), verb);
    case Kind::kText:
      return fmtTextVerb(v.AsText(), verb);
    default:
      return;
  }
}

// "%!verb(type=value)", the value under %v with the same flags.
void Formatter::badVerb(Value v, char32_t verb) {
  // Every scalar kind accepts 'v' and nil is handled here, so the nested printArg never lands back
  // in badVerb.
  put("%!");
  putRune(verb);
  put('(');
  if (isNil(v)) {
    put("<nil>");
  } else {
    put(TypeName(v));
    put('=');
    printArg(v, 'v');
  }
  put(')');
}

// The walk uses an explicit stack, so deep nesting never deepens the call stack, and it stops once
// output is refused. Each scalar is checked against the verb on its own. Trace of [1,[2]] under
// %v: "[" and a push, "1", " " then "[" and a push, "2", "]" and a pop, "]". Result: "[1 [2]]".
// Under %d, [1,"a"] gives "[1 %!d(string=a)]".
void Formatter::printContainer(Value root, char32_t verb) {
  const bool literal = flags.sharp_v;
  std::vector<Frame> stack;
  // Writes an element, or opens a container and pushes it.
  auto element = [&](Value e) {
    if (isNil(e)) {
      put(literal ? "interface {}(nil)" : "<nil>");
    } else if (!isContainer(e)) {
      printScalar(e, verb);
    } else if (!literal) {
      put(e.kind() == Kind::kObject ? "map[" : "[");
      stack.push_back({e, 0});
    } else {
      put(TypeName(e));
      // A nil list in the literal form prints as e.g. "[]interface {}(nil)" and is not pushed, so
      // no closing brace follows.
      if (e.IsNilList()) {
        put("(nil)");
        return;
      }
      put('{');
      stack.push_back({e, 0});
    }
  };
  element(root);
  const char* sep = literal ? ", " : " ";
  const char close = literal ? '}' : ']';
  while (!stack.empty() && !exceeded()) {
    const size_t top = stack.size() - 1;
    const Value c = stack[top].container;
    // The post-increment hands back this frame's current index and advances it for the next pass.
    const size_t i = stack[top].next++;
    if (c.kind() == Kind::kObject) {
      std::span<const value::Member> m = c.Members();
      if (i == m.size()) {
        put(close);
        stack.pop_back();
        continue;
      }
      if (i > 0) put(sep);
      // Keys go through printScalar with the same verb as the values.
      printScalar(m[i].key, verb);
      put(':');
      element(m[i].value);
    } else {
      std::span<const Value> items = c.Items();
      if (i == items.size()) {
        put(close);
        stack.pop_back();
        continue;
      }
      if (i > 0) put(sep);
      element(items[i]);
    }
  }
}

}  // namespace planwarden::fmt
