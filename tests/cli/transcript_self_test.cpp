// The transcript reader and the time-stamp matching, so that a harness fault
// cannot make every transcript pass.
#include <gtest/gtest.h>

#include "transcript.h"

namespace {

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
      "@@ dir sub/x.yaml\n"
      "@@ stdout\n"
      "out\n"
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
  ASSERT_EQ(c.files.size(), 3u);
  EXPECT_EQ(c.files[0].content, "rules:\n@@ literal\n\n");
  EXPECT_EQ(c.files[1].content, "no newline");
  EXPECT_TRUE(c.files[2].is_dir);
  EXPECT_EQ(c.expected_out, "out\n");
  EXPECT_EQ(c.expected_err, "err");
  EXPECT_EQ(c.expected_status, 1);
  EXPECT_TRUE(c.parse_error.empty()) << c.parse_error;
  EXPECT_EQ(cases[1].expected_out, "");
  EXPECT_EQ(cases[1].expected_status, 0);
  EXPECT_FALSE(cases[2].parse_error.empty());
}

TEST(TranscriptReader, RejectsBadWordsAndDirectives) {
  std::vector<std::string> words;
  std::string err;
  EXPECT_FALSE(transcript::SplitWords("'open", &words, &err));
  EXPECT_FALSE(transcript::SplitWords("\"bad \\q\"", &words, &err));
  const auto cases = transcript::ParseTranscript("@@ case x\n@@ stdot\n@@ status 0\n", "t");
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_FALSE(cases[0].parse_error.empty());
}

TEST(TranscriptTimeStamps, FillsOnlyLinesThatCarryAStamp) {
  const std::string expected = "{{time}} Loading policy file: p.yaml\nplain\n{{time}} next\n";
  EXPECT_EQ(transcript::FillTimeStamps(expected,
                                       "2026/04/01 09:27:13 Loading policy file: p.yaml\n"
                                       "plain\n"
                                       "no stamp here\n"),
            "2026/04/01 09:27:13 Loading policy file: p.yaml\nplain\n{{time}} next\n");
  EXPECT_EQ(transcript::FillTimeStamps("x\n", ""), "x\n");
}

}  // namespace
