// The transcript reader and the time-stamp matching, so that a harness fault
// cannot make every transcript pass.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <tuple>

#include "transcript.h"

namespace {

// The first case uses every directive once. "@@@ literal" in a file body becomes the line "@@
// literal", so a file can hold lines that start with "@@". "noeol" drops the section's last
// newline. "@@ repeat 3 W" adds W three times, each as its own line, and "@@ repeat 0" adds
// nothing.
TEST(TranscriptReader, ReadsSectionsEscapesAndComments) {
  const std::string text =
      "leading comment\n"
      "@@ case first\n"
      "@@ args pre-plan 'a b' \"x\\ty\" '' c\\ d\n"
      "@@ file p.yaml\n"
      "rules:\n"
      "@@@ literal\n"
      "\n"
      "@@ file raw.txt noeol\n"
      "no newline\n"
      "@@ file deep.txt noeol\n"
      "a\n"
      "@@ repeat 3 '  {{ if 1 }}'\n"
      "@@ repeat 0 x\n"
      "b\n"
      "@@ dir sub/x.yaml\n"
      "@@ stdin\n"
      "piped\n"
      "@@ fd 63 noeol\n"
      "substituted\n"
      "@@ fifo in/f.json\n"
      "@@ stdout\n"
      "out\n"
      "@@ ulimit -v 262144\n"
      "@@ without-debug\n"
      "@@ stderr noeol\n"
      "err\n"
      "@@ status 1\n"
      "comment between cases\n"
      "@@ case second\n"
      "@@ status 0\n"
      "@@ case broken\n"
      "@@ stdout\n";
  const std::vector<transcript::Case> cases = transcript::ParseTranscript(text, "t.transcript");
  ASSERT_EQ(cases.size(), 3u);
  const transcript::Case& c = cases[0];
  EXPECT_EQ(c.source, "t.transcript:2");
  EXPECT_EQ(c.name, "first");
  EXPECT_EQ(c.args, (std::vector<std::string>{"pre-plan", "a b", "x\ty", "", "c d"}));
  ASSERT_EQ(c.files.size(), 4u);
  EXPECT_EQ(c.files[0].content, "rules:\n@@ literal\n\n");
  EXPECT_EQ(c.files[1].content, "no newline");
  // Traced: "a\n", then three repeated lines, then "b\n". The noeol on deep.txt removes that final
  // newline.
  EXPECT_EQ(c.files[2].content, "a\n  {{ if 1 }}\n  {{ if 1 }}\n  {{ if 1 }}\nb");
  EXPECT_TRUE(c.files[3].is_dir);
  EXPECT_EQ(c.address_space_kib, 262144);
  EXPECT_EQ(cases[1].address_space_kib, 0);
  EXPECT_TRUE(c.without_debug);
  EXPECT_FALSE(cases[1].without_debug);
  // Feeds keep their section order. The fifo section has no body lines, so its content is empty
  // and its fd is -1.
  ASSERT_EQ(c.feeds.size(), 3u);
  EXPECT_EQ(std::make_tuple(c.feeds[0].fd, c.feeds[0].path, c.feeds[0].content),
            std::make_tuple(0, std::string(), std::string("piped\n")));
  EXPECT_EQ(std::make_tuple(c.feeds[1].fd, c.feeds[1].path, c.feeds[1].content),
            std::make_tuple(63, std::string(), std::string("substituted")));
  EXPECT_EQ(std::make_tuple(c.feeds[2].fd, c.feeds[2].path, c.feeds[2].content),
            std::make_tuple(-1, std::string("in/f.json"), std::string()));
  EXPECT_EQ(c.expected_out, "out\n");
  EXPECT_EQ(c.expected_err, "err");
  EXPECT_EQ(c.expected_status, 1);
  EXPECT_TRUE(c.parse_error.empty()) << c.parse_error;
  EXPECT_EQ(cases[1].expected_out, "");
  EXPECT_EQ(cases[1].expected_status, 0);
  // The case that stops after "@@ stdout" with no status is still returned, making three cases. It
  // carries its parse_error instead of being dropped.
  EXPECT_FALSE(cases[2].parse_error.empty());
}

// Each bad line sits inside an otherwise complete case. A parse error must then come from that
// line alone, and the count of 1 shows the case is still kept.
TEST(TranscriptReader, RejectsBadWordsAndDirectives) {
  std::vector<std::string> words;
  std::string err;
  EXPECT_FALSE(transcript::SplitWords("'open", &words, &err));
  EXPECT_FALSE(transcript::SplitWords("\"bad \\q\"", &words, &err));
  for (const char* bad : {"@@ stdot", "@@ fd 1", "@@ fd x", "@@ fifo", "@@ stdin x",
                          "@@ ulimit -s 8192", "@@ ulimit -v 0", "@@ without-debug x",
                          "@@ file f\n@@ repeat x y", "@@ file f\n@@ repeat 2 a b"}) {
    const auto cases =
        transcript::ParseTranscript(std::string("@@ case x\n") + bad + "\n@@ status 0\n", "t");
    ASSERT_EQ(cases.size(), 1u);
    EXPECT_FALSE(cases[0].parse_error.empty()) << bad;
  }
}

// Each kind of feed reaches a reader, more than a pipe holds at once included.
TEST(TranscriptRunner, FeedsStandardInputDescriptorsAndFifos) {
  const std::string dir = transcript::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  // RunProcess requires the FIFO to exist before the run, relative to cwd.
  ASSERT_EQ(::mkfifo((dir + "/f").c_str(), 0600), 0);
  // wc -c counts every byte of standard input, so a short or stalled write shows up as a wrong
  // count or as a time-out.
  const std::string big(300000, 'x');
  std::vector<transcript::Feed> feeds = {{0, "", big}, {63, "", "fd\n"}, {-1, "f", "fifo\n"}};
  // The shell reads standard input to its end, then descriptor 63, then the FIFO f in dir. So the
  // output order is fixed.
  const transcript::ProcessResult r = transcript::RunProcess(
      {"/bin/sh", "-c", "wc -c; cat /dev/fd/63 f"}, dir, {}, std::chrono::seconds(60), feeds);
  // The directory is removed before the EXPECT checks, so a failing check still leaves nothing
  // behind.
  transcript::RemoveTree(dir);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.out, "300000\nfd\nfifo\n");
  EXPECT_EQ(r.status, 0);
}

// The third expected line keeps "{{time}} " because the third actual line has no stamp. Against
// empty output, nothing is filled.
TEST(TranscriptTimeStamps, FillsOnlyLinesThatCarryAStamp) {
  const std::string expected = "{{time}} Loading policy file: p.yaml\nplain\n{{time}} next\n";
  EXPECT_EQ(transcript::FillTimeStamps(expected,
                                       "2026/04/01 09:27:13 Loading policy file: p.yaml\n"
                                       "plain\n"
                                       "no stamp here\n"),
            "2026/04/01 09:27:13 Loading policy file: p.yaml\nplain\n{{time}} next\n");
  EXPECT_EQ(transcript::FillTimeStamps("x\n", ""), "x\n");
}

// The fence is found after another line on standard output, and also on standard error alone.
// Every "{{token}}" is filled, including one outside a fence line.
TEST(TranscriptFenceToken, TakesTheFirstWellFormedFenceOfEitherStream) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::string fence = "::stop-commands::" + token + "\n";
  const std::string expected = "::stop-commands::{{token}}\nx\n::{{token}}::\n";
  const std::string filled = "::stop-commands::" + token + "\nx\n::" + token + "::\n";
  EXPECT_EQ(transcript::FillFenceToken(expected, "a\n" + fence, ""), filled);
  EXPECT_EQ(transcript::FillFenceToken(expected, "", fence), filled);
  // Too short, upper case, or not at a line's start: no token.
  EXPECT_EQ(transcript::FillFenceToken(expected, "::stop-commands::0123\n", ""), expected);
  EXPECT_EQ(
      transcript::FillFenceToken(expected, "::stop-commands::0123456789ABCDEF0123456789ABCDEF", ""),
      expected);
  EXPECT_EQ(transcript::FillFenceToken(expected, " " + fence, ""), expected);
}

// Only the whole words -d and --debug are dropped; "-dh" and "--debug=true" stay. Only lines
// beginning exactly with "{{time}} " go, and an indented one is kept. The unterminated last line
// "{{time}} c" is removed as well.
TEST(TranscriptWithoutDebug, DropsTheFlagWordsAndTheStampedLines) {
  EXPECT_EQ(transcript::WithoutDebugFlag({"-d", "lint", "--debug", "-dh", "--debug=true", "x"}),
            (std::vector<std::string>{"lint", "-dh", "--debug=true", "x"}));
  EXPECT_EQ(transcript::WithoutDebugLines("{{time}} a\nError: x\n {{time}} b\n{{time}} c"),
            "Error: x\n {{time}} b\n");
}

}  // namespace
