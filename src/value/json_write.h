// Values written as JSON text, for tools that write documents (fixtures cut
// from plans): texts escaped so that the text is valid JSON and also valid
// inside a YAML block scalar, numbers in their shortest form that reads back
// the same, objects in key order. Works without recursion.
#pragma once

#include <string>
#include <string_view>

#include "value/value.h"

namespace planwarden::value {

// A text as a JSON string: quotes and backslashes escaped, control
// characters, DEL, C1 controls, U+2028, U+2029, U+FEFF, U+FFFE and U+FFFF as
// \uXXXX (YAML takes none of them raw). The bytes are taken as UTF-8.
void AppendJSONString(std::string& out, std::string_view text);

// The value, indented by `indent` spaces a level (0: on one line). No value
// is written as null.
void AppendJSON(std::string& out, Value v, int indent);

}  // namespace planwarden::value
