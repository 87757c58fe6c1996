// Argument vectors built from the program's command words, flags, values and
// "--" (plus raw words) run through the whole front end in-process, with
// stand-in actions. Every run ends with status 0 or 1, and an error is
// reported as "Error: <message>" on standard error and "<message>" alone on
// standard output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/app.h"
#include "types/debug.h"

using namespace planwarden;

namespace {

constexpr std::string_view kVocabulary[] = {
    "pre-plan",
    "pre-apply",
    "post-apply",
    "pre-destroy",
    "lint",
    "completion",
    "bash",
    "zsh",
    "fish",
    "powershell",
    "help",
    "__suggest",
    "",
    "-d",
    "--debug",
    "-v",
    "--version",
    "-h",
    "--help",
    "--dir",
    "--no-descriptions",
    "-dh",
    "-dv",
    "-vd",
    "-x",
    "--x",
    "---x",
    "--=x",
    "--debug=false",
    "--debug=maybe",
    "-d=0",
    "-d=",
    "--dir=d",
    "--dir=",
    "-",
    "--",
    "p.yaml",
    "in.json",
    "d",
    "fail",
    "one",
    ":",
    ":pre",
    ":-",
    ":--dir=",
    "PRE-PLAN",
    "pre-plna",
    "p",
};
constexpr size_t kWords = sizeof kVocabulary / sizeof kVocabulary[0];
constexpr size_t kMaxWords = 40;

// The stand-in actions: "fail" as first argument returns an error, "one"
// returns status 1, anything else 0. They write nothing.
bool g_returned_one = false;

types::Result<int> outcome(const std::string& first) {
  if (first == "fail") return types::Unexpected(types::MakeError("stand-in failure"));
  if (first == "one") {
    g_returned_one = true;
    return 1;
  }
  return 0;
}

cli::Hooks stubs() {
  return {[](std::string_view, const std::string& policy, const std::string&, std::ostream&) {
            return outcome(policy);
          },
          [](const std::vector<std::string>& args, const std::string& dir, std::ostream&) {
            return outcome(args.empty() ? dir : args[0]);
          }};
}

// Each byte picks a vocabulary word, starts a raw word of the bytes up to the
// next 0xFF, or (kWords + 1) appends the next byte to the last word.
std::vector<std::string> words(const uint8_t* data, size_t size) {
  std::vector<std::string> out;
  for (size_t i = 0; i < size && out.size() < kMaxWords; ++i) {
    const size_t pick = data[i] % (kWords + 2);
    if (pick < kWords) {
      out.emplace_back(kVocabulary[pick]);
    } else if (pick == kWords) {
      std::string raw;
      while (++i < size && data[i] != 0xFF && raw.size() < 64) raw += static_cast<char>(data[i]);
      out.push_back(raw);
    } else if (i + 1 < size && !out.empty()) {
      out.back() += static_cast<char>(data[++i]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::vector<std::string> args = words(data, size);
  types::SetDebugMode(false);
  g_returned_one = false;
  std::ostringstream out, err;
  const int status =
      cli::Run(args, {"1.0.0", "7a8716c", "2026-04-01T09:27:13Z"}, cli::Streams{out, err}, stubs());
  const std::string o = out.str();
  const std::string e = err.str();
  const bool reported = !o.empty() && e.rfind("Error: " + o, 0) == 0;
  if (status != 0 && status != 1) std::abort();
  if (status == 1 && !reported && !(g_returned_one && o.empty() && e.empty())) std::abort();
  if (status == 0 && e.rfind("Error: ", 0) == 0) std::abort();
  return 0;
}
