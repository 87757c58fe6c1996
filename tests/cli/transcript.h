// Transcripts: cases that run the built executable with arguments and files
// and compare its standard output, standard error and exit status exactly.
// The file format is described in README.md beside this file.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace transcript {

struct FileSpec {
  std::string path;  // relative to the case's directory
  std::string content;
  bool is_dir = false;
};

// Bytes the runner writes to the program while it runs: to a pipe at
// descriptor `fd` (0: standard input), or, when `fd` is -1, to the FIFO
// `path` (relative to the case's directory) once the program opens it.
struct Feed {
  int fd = -1;
  std::string path;
  std::string content;
};

struct Case {
  std::string source;  // file name and line of "@@ case"
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=VALUE added to the environment
  std::vector<FileSpec> files;
  std::vector<Feed> feeds;
  std::string expected_out;
  std::string expected_err;
  int expected_status = -1;
  long address_space_kib = 0;  // "@@ ulimit -v": the limit it runs under, 0 for none
  bool without_debug = false;  // "@@ without-debug": also run without -d and --debug
  std::string parse_error;     // set when the case could not be read
};

// How test reports name a case: its source and name.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.source << " " << c.name; }

// Splits a line into words: blanks separate, '...' is literal, "..." knows
// \\ \" \n \t \xHH, and a backslash outside quotes takes the next byte.
bool SplitWords(std::string_view line, std::vector<std::string>* words, std::string* error);

// Reads every case of a transcript file's text.
std::vector<Case> ParseTranscript(std::string_view text, const std::string& file_name);

// Cases of every *.transcript file of dir, in file name order.
std::vector<Case> LoadCases(const std::string& dir);

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  bool timed_out = false;
  std::string error;  // set when the process could not be started
};

// Runs argv[0] (a path) with argv in cwd, standard input from /dev/null
// unless a feed takes it, the current environment with env (NAME=VALUE) put
// over it. FIFOs of `feeds` must exist (paths relative to cwd). Killed after
// `limit`.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env, std::chrono::milliseconds limit,
                         const std::vector<Feed>& feeds = {});

// expected with each line that starts with "{{time}} " given the time stamp
// ("YYYY/MM/DD HH:MM:SS") of the same line of actual when that line has one,
// so that the two compare equal exactly when everything else matches.
std::string FillTimeStamps(std::string_view expected, std::string_view actual);

// expected with every "{{token}}" given the token of the first fence line
// "::stop-commands::" + 32 lower-case hex digits in actual_out, else in
// actual_err: the fence token is drawn at random for each run, so a case
// shows where it goes and that it is one token throughout. Without such a
// line, expected stays as it is (and differs from the output).
std::string FillFenceToken(std::string_view expected, std::string_view actual_out,
                           std::string_view actual_err);

// The arguments without the words -d and --debug; expected standard error
// without its lines that start with "{{time}} ": what a case run with debug
// mode must print without it.
std::vector<std::string> WithoutDebugFlag(const std::vector<std::string>& args);
std::string WithoutDebugLines(std::string_view expected);

// A fresh directory under the temporary directory, and its removal.
std::string MakeTempDir();
void RemoveTree(const std::string& dir);

}  // namespace transcript
