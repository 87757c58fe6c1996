// Writes a generated policy file for timing the lint command as a whole:
//   linter_policy_gen_tool 5000 > big.yaml && planwarden lint big.yaml
#include <cstdio>
#include <cstdlib>
#include <string>

#include "linter_policy_gen.h"

int main(int argc, char** argv) {
  const int rules = argc > 1 ? std::atoi(argv[1]) : 5000;
  if (rules <= 0) {
    std::fputs("usage: linter_policy_gen_tool RULES\n", stderr);
    return 1;
  }
  const std::string text = planwarden::bench::GenerateLintPolicy(rules);
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
