// The printed form of values, as templates print them and the debug log shows
// them: texts unquoted, numbers in shortest form ("1e+06"), integers in
// decimal, "<nil>", "<no value>", lists "[a b]", objects "map[k:v]" in key
// order, nested in full. Works without recursion, so any depth is fine.
#pragma once

#include <string>

#include "value/value.h"

namespace planwarden::value {

void AppendPrinted(std::string& out, Value v);
std::string Printed(Value v);

}  // namespace planwarden::value
