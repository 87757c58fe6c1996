// Listing the entries of a directory.
#pragma once

#include <string>
#include <vector>

#include "types/result.h"

namespace planwarden::files {

struct DirectoryEntry {
  std::string name;
  // The entry itself is a directory: a symbolic link is judged by itself,
  // so one that points at a directory is not.
  bool is_directory = false;

  friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

// The entries of `dir` but "." and "..", in ascending byte order of their
// names. The error is a plain error with the system's text, first letter
// small: "open d: no such file or directory", "read d: input/output error".
types::Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& dir);

// Whether path is a regular file, or a symbolic link to one: what may be
// read from a directory without waiting on a FIFO or a device.
bool IsRegularFile(const std::string& path);

}  // namespace planwarden::files
