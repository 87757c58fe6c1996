// Scalar resolution for the policy readers: the explicit tags we recognise,
// the YAML 1.2 core schema for plain scalars, and the canonical text the
// policy loader stores for a resolved value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace planwarden::policy {

enum class ScalarTag : uint8_t {
  kNone,         // no tag: resolved by style (and the schema, for plain scalars)
  kNonSpecific,  // "!": a string
  kStr,
  kNull,
  kBool,
  kInt,
  kFloat,
  kMerge,
  kOther,  // any other tag: the text as decoded
};

// The tag of a libyaml event (nullptr for none).
ScalarTag classifyTag(const char* tag);

// How a scalar is written in the file.
enum class ScalarStyle : uint8_t { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral, kFolded };

enum class CoreType : uint8_t { kNull, kBool, kInt, kFloat, kStr };

// The core-schema type of a plain, untagged scalar.
CoreType resolvePlain(std::string_view s);

// The type an explicit tag asks for: kStr for every tag but !!null, !!bool,
// !!int and !!float.
CoreType tagType(ScalarTag t);

// Whether s is a valid text for a scalar tagged with t (kNull, kBool, kInt,
// kFloat; a float tag accepts the integer forms too).
bool fitsTag(ScalarTag t, std::string_view s);

// The canonical text of s read as t (s must fit t): "true"/"false", an
// integer in decimal, a float in its shortest printed form. An integer
// outside [-2^63, 2^64) keeps its text as written.
std::string canonicalText(CoreType t, std::string_view s);

bool isNullText(std::string_view s);

// The error text for a scalar tagged t (kNull, kBool, kInt, kFloat) whose
// text s does not fit it: "\"x\" is not a valid !!int".
std::string misfitText(ScalarTag t, std::string_view s);

}  // namespace planwarden::policy
