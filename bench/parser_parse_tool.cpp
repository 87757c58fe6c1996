// Parses a JSON file with ParseJSON into the value tree and exits: the
// program the side-by-side benchmark times against other JSON tools.
//
//   parser_parse_tool [--stats] FILE
//
// Exit status 0 when the file decodes, 1 with the error on stderr otherwise.
// --stats prints the parse time, the file size, the arena's size and the
// peak resident memory of the process, also as multiples of the file size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "parser/json.h"

int main(int argc, char** argv) {
  bool stats = argc == 3 && std::strcmp(argv[1], "--stats") == 0;
  if (argc != 2 && !stats) {
    std::fprintf(stderr, "usage: %s [--stats] FILE\n", argv[0]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto doc = planwarden::parser::ParseJSON(argv[argc - 1]);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!doc) {
    std::fprintf(stderr, "%s\n", doc.error().message().c_str());
    return 1;
  }
  if (stats) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    double file = static_cast<double>((*doc)->SourceBytes());
    double peak = static_cast<double>(ru.ru_maxrss) * 1024;  // ru_maxrss is in KiB
    double arena = static_cast<double>((*doc)->ArenaBytes());
    std::printf(
        "parse %.3f s (%.0f MB/s)  file %.1f MB  arena %.1f MB (%.2fx)  "
        "peak RSS %.1f MB (%.2fx file)\n",
        seconds, file / seconds / 1e6, file / 1e6, arena / 1e6, arena / file, peak / 1e6,
        peak / file);
  }
  return 0;
}
