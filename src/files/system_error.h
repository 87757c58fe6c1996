// The one wording of a failed system call on a path, shared by the files
// module: "<op> <path>: <the system's text>".
#pragma once

#include <string_view>

#include "types/result.h"

namespace planwarden::files {

// How the system's text starts: as the system words it ("No such file or
// directory"), or with a small first letter ("no such file or directory").
enum class FirstLetter { kAsIs, kSmall };

types::Unexpected SystemError(std::string_view op, std::string_view path, int err,
                              FirstLetter first = FirstLetter::kAsIs);

}  // namespace planwarden::files
