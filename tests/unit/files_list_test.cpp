// ListDirectory: entries in byte order, directories told by the entry itself,
// and the errors' wording.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/list_directory.h"
#include "files_test_dir.h"

namespace planwarden::files {
namespace {

namespace fs = std::filesystem;

// The directory made unreadable is readable again before it is removed.
class ListDirectoryTest : public TestDirectory {
 protected:
  // Owner permissions go back on "closed" first so remove_all can list and delete it; the
  // error_code keeps this quiet in tests that never made "closed".
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_ / "closed", fs::perms::owner_all, ec);
    TestDirectory::TearDown();
  }
};

TEST_F(ListDirectoryTest, EntriesInByteOrderWithDirectoriesMarked) {
  // Upper-case bytes sort before lower-case ones, so "B.yaml" comes before "a", which a case-blind
  // order would not give.
  for (const char* f : {"b.yaml", "B.yaml", "a", ".hidden"}) std::ofstream(path(f)) << "x";
  fs::create_directory(path("sub"));
  fs::create_directory_symlink(path("sub"), path("link-to-sub"));
  fs::create_symlink(path("missing"), path("dangling"));
  auto r = ListDirectory(dir_.string());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // Only "sub" is marked: the link to it and the dangling link are not followed, so both count as
  // non-directories.
  const std::vector<DirectoryEntry> want = {
      {".hidden", false},  {"B.yaml", false},      {"a", false},  {"b.yaml", false},
      {"dangling", false}, {"link-to-sub", false}, {"sub", true},
  };
  EXPECT_EQ(*r, want);

  fs::create_directory(path("empty"));
  auto empty = ListDirectory(path("empty"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST_F(ListDirectoryTest, ErrorsNameTheDirectoryAndTheSystemsReason) {
  std::ofstream(path("file")) << "x";
  fs::create_directory(path("closed"));
  fs::permissions(path("closed"), fs::perms::none);
  struct Case {
    std::string dir;
    std::string want;
  };
  std::vector<Case> cases = {
      {path("missing"), "open " + path("missing") + ": no such file or directory"},
      {path("file"), "open " + path("file") + ": not a directory"},
  };
  if (::geteuid() != 0) {  // root reads any directory
    cases.push_back({path("closed"), "open " + path("closed") + ": permission denied"});
  }
  // Each case must fail, and the message is "open", the path, and the system's reason in lower
  // case.
  for (const Case& c : cases) {
    auto r = ListDirectory(c.dir);
    ASSERT_FALSE(r.has_value()) << c.dir;
    EXPECT_EQ(r.error().message(), c.want);
  }
}

}  // namespace
}  // namespace planwarden::files
