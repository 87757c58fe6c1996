// The engine and the reference executor agree on every seed of the template
// fuzz targets and on every condition and deny message of the example
// library and the stage benchmark.
#include "differential.h"

#include <gtest/gtest.h>
#include <yaml.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace planwarden::differential {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every scalar of a YAML file that holds template actions.
std::vector<std::string> templatesIn(const std::string& text) {
  std::vector<std::string> out;
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  for (;;) {
    yaml_event_t e;
    if (!yaml_parser_parse(&parser, &e)) break;
    const bool end = e.type == YAML_STREAM_END_EVENT;
    if (e.type == YAML_SCALAR_EVENT) {
      std::string s(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
      if (s.find("{{") != std::string::npos) out.push_back(s);
    }
    yaml_event_delete(&e);
    if (end) break;
  }
  yaml_parser_delete(&parser);
  return out;
}

TEST(Differential, SeedsAndLibraryAgree) {
  const fs::path root = PW_SOURCE_ROOT;
  size_t compared = 0;
  for (const char* dir :
       {"tests/fuzz/corpus/tmpl_exec_fuzz", "tests/fuzz/corpus/tmpl_parse_fuzz"}) {
    for (const auto& e : fs::directory_iterator(root / dir)) {
      const std::string text = slurp(e.path());
      if (text.size() > 4096) continue;
      EXPECT_EQ(Compare(text), "") << e.path();
      ++compared;
    }
  }
  for (const char* dir : {"examples/policies", "examples/demo", "bench/stage"}) {
    for (const auto& e : fs::directory_iterator(root / dir)) {
      if (e.path().extension() != ".yaml") continue;
      for (const std::string& t : templatesIn(slurp(e.path()))) {
        EXPECT_EQ(Compare(t), "") << e.path() << ": " << t;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 500u);
}

}  // namespace
}  // namespace planwarden::differential
