/*
 * Lists a directory with opendir and readdir, skipping "." and "..", marks each entry that is
 * itself a directory, and returns the entries sorted by name; IsRegularFile answers separately
 * with stat, which follows links.
 */
#include "files/list_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "files/system_error.h"

namespace planwarden::files {

namespace {

// Whether the entry is itself a directory, from the type readdir gave, or
// from lstat when the file system gives none.
bool isDirectory(const std::string& dir, const dirent& e) {
  if (e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
  struct stat st;
  const std::string path = dir + "/" + e.d_name;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

types::Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return SystemError("open", dir, errno, FirstLetter::kSmall);
  std::vector<DirectoryEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno set during that call
    // tells them apart, so it is cleared before each call.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), isDirectory(dir, *e)});
  }
  // Saved before closedir, which may set errno itself.
  const int read_err = errno;
  ::closedir(d);
  if (read_err != 0) return SystemError("read", dir, read_err, FirstLetter::kSmall);
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace planwarden::files
