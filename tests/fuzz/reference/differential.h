// Runs a template text through the engine and through the reference copy of
// the executor it replaced, with the program's functions, on a few small
// documents, and tells how they differ: parse errors, outputs and execution
// errors must be the same, byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace planwarden::differential {

// Empty when both agree; otherwise what differs.
std::string Compare(std::string_view text);

}  // namespace planwarden::differential
