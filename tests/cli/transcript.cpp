/*
 * Turns ".transcript" text into Case records, adjusts expected output to match what a run printed,
 * and runs a program with captured output. ParseTranscript reads the text line by line and uses
 * SplitWords for directive arguments. A Section records which string the following plain lines
 * append to. LoadCases parses every transcript file in a directory, in sorted name order.
 * RunProcess starts the program with posix_spawn and, in one poll loop under a deadline, reads its
 * stdout and stderr while writing each feed into a pipe or FIFO. MakeTempDir and RemoveTree create
 * and delete a case's working directory.
 */
#include "transcript.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Used by RunProcess to copy the current environment.
extern char** environ;

namespace transcript {

namespace {

// Returns -1 for anything that is not a hex digit, which readEscape treats as a bad escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one escape of a double-quoted word at line[i] (just after the
// backslash); returns false on an unknown escape.
bool readEscape(std::string_view line, size_t& i, std::string& word) {
  // A backslash that ends the line is an unknown escape.
  if (i >= line.size()) return false;
  const char c = line[i++];
  switch (c) {
    case '\\':
      word += '\\';
      return true;
    case '"':
      word += '"';
      return true;
    case 'n':
      word += '\n';
      return true;
    case 't':
      word += '\t';
      return true;
    case 'x': {
      // Needs exactly two hex digits; for example, \x0a gives 0*16+10 = 10.
      if (i + 2 > line.size() || hexValue(line[i]) < 0 || hexValue(line[i + 1]) < 0) return false;
      word += static_cast<char>(hexValue(line[i]) * 16 + hexValue(line[i + 1]));
      i += 2;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Splits on spaces and tabs like a small shell. Single quotes keep text literally. Double quotes
// allow the escapes readEscape knows. A bare backslash takes the next character, even a space.
// Adjacent pieces join into one word, so a'b c'd is the single word "ab cd", and '' gives an empty
// word. On failure it returns false with *error set, and words already pushed stay in *words.
bool SplitWords(std::string_view line, std::vector<std::string>* words, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string word;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      const char c = line[i++];
      if (c == '\'') {
        const size_t end = line.find('\'', i);
        // The comma expression stores the message and then returns false.
        if (end == std::string_view::npos) return *error = "unterminated '", false;
        word += line.substr(i, end - i);
        i = end + 1;
      } else if (c == '"') {
        while (i < line.size() && line[i] != '"') {
          if (line[i] == '\\') {
            ++i;
            if (!readEscape(line, i, word)) return *error = "bad escape in \"...\"", false;
          } else {
            word += line[i++];
          }
        }
        // Reaching the end without a closing quote fails even if escapes were fine.
        if (i == line.size()) return *error = "unterminated \"", false;
        ++i;
      } else if (c == '\\') {
        if (i == line.size()) return *error = "backslash at end of line", false;
        word += line[i++];
      } else {
        word += c;
      }
    }
    words->push_back(std::move(word));
  }
  return true;
}

namespace {

struct Section {
  // target points into a vector element of the current Case. ParseTranscript closes the section on
  // every "@@ " line before any push_back, so a pointer is never used after its vector grows.
  enum Kind { kNone, kFile, kFeed, kStdout, kStderr } kind = kNone;
  std::string* target = nullptr;
  bool noeol = false;
  bool any_line = false;
};

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

void closeSection(Section& s) {
  // Every content line is appended with '\n', so noeol removes exactly that last newline; an empty
  // section is left as is.
  if (s.target != nullptr && s.noeol && !s.target->empty() && s.target->back() == '\n') {
    s.target->pop_back();
  }
  s = Section{};
}

// Handles one "@@ " line of case c; returns an error text or "".
std::string directive(Case& c, std::string_view rest, Section& sec) {
  const size_t sp = rest.find(' ');
  const std::string_view word = rest.substr(0, sp);
  const std::string_view arg = sp == std::string_view::npos ? "" : rest.substr(sp + 1);
  std::vector<std::string> words;
  std::string err;
  if (!SplitWords(arg, &words, &err)) return err;
  const bool noeol = !words.empty() && words.back() == "noeol";
  if (word == "args") {
    c.args = words;
  } else if (word == "env") {
    c.env.insert(c.env.end(), words.begin(), words.end());
  } else if (word == "dir" && words.size() == 1) {
    // An entry marked true is a directory with no content.
    c.files.push_back({words[0], "", true});
  } else if (word == "file" && !words.empty() && words.size() <= 2 &&
             (words.size() == 1 || noeol)) {
    c.files.push_back({words[0], "", false});
    sec = {Section::kFile, &c.files.back().content, noeol};
  } else if ((word == "stdin" && words.size() <= 1 && (words.empty() || noeol)) ||
             ((word == "fd" || word == "fifo") && !words.empty() && words.size() <= 2 &&
              (words.size() == 1 || noeol))) {
    Feed f;
    if (word == "stdin") {
      f.fd = 0;
    } else if (word == "fd") {
      char* end = nullptr;
      const long v = std::strtol(words[0].c_str(), &end, 10);
      // Descriptors 1 and 2 are refused because RunProcess captures them; 0 is allowed and acts
      // like stdin.
      if (*end != '\0' || v < 0 || v > 255 || v == 1 || v == 2) return "bad fd " + words[0];
      f.fd = static_cast<int>(v);
    } else {
      // The fd is not set here, and RunProcess treats a negative fd as a FIFO to open by path
      // relative to the working directory.
      f.path = words[0];
    }
    c.feeds.push_back(f);
    sec = {Section::kFeed, &c.feeds.back().content, noeol};
  } else if ((word == "stdout" || word == "stderr") && words.size() <= 1 &&
             (words.empty() || noeol)) {
    std::string* target = word == "stdout" ? &c.expected_out : &c.expected_err;
    sec = {word == "stdout" ? Section::kStdout : Section::kStderr, target, noeol};
  } else if (word == "ulimit" && words.size() == 2 && words[0] == "-v") {
    char* end = nullptr;
    const long v = std::strtol(words[1].c_str(), &end, 10);
    // The limit must be a positive whole number with no trailing text.
    if (*end != '\0' || v <= 0) return "bad limit " + words[1];
    c.address_space_kib = v;
  } else if (word == "without-debug" && words.empty()) {
    c.without_debug = true;
  } else if (word == "status" && words.size() == 1) {
    char* end = nullptr;
    const long v = std::strtol(words[0].c_str(), &end, 10);
    // Only exit codes 0 to 255 are accepted, which is the range WEXITSTATUS can report.
    if (*end != '\0' || v < 0 || v > 255) return "bad status " + words[0];
    c.expected_status = static_cast<int>(v);
  } else {
    return "unknown or malformed directive: @@ " + std::string(rest);
  }
  return "";
}

// "@@ repeat <n> <word>" inside a section: the word n times, each as a line.
std::string repeatLine(std::string_view arg, std::string& target) {
  std::vector<std::string> words;
  std::string err;
  if (!SplitWords(arg, &words, &err)) return err;
  if (words.size() != 2) return "repeat needs a count and a word";
  char* end = nullptr;
  const long n = std::strtol(words[0].c_str(), &end, 10);
  if (*end != '\0' || n < 0 || n > 10'000'000) return "bad repeat count " + words[0];
  for (long i = 0; i < n; ++i) {
    target += words[1];
    target += '\n';
  }
  return "";
}

}  // namespace

// A case runs from "@@ case <name>" to "@@ status". Plain lines go to the open section. Lines
// beginning "@@@" lose one "@", so content can start with "@@". Only the first error of a case is
// kept, as "line N: ...". A final line without a newline is still read, and a trailing newline
// adds no empty line.
std::vector<Case> ParseTranscript(std::string_view text, const std::string& file_name) {
  std::vector<Case> cases;
  Section sec;
  bool in_case = false;  // between "@@ case" and "@@ status"
  size_t line_no = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++line_no;
    // A set target implies an open case, so cases.back() exists. With no open section, the line
    // falls through and is rejected as an unknown directive.
    if (startsWith(line, "@@ repeat ") && sec.target != nullptr) {
      std::string err = repeatLine(line.substr(10), *sec.target);
      if (!err.empty() && cases.back().parse_error.empty()) {
        cases.back().parse_error = "line " + std::to_string(line_no) + ": " + err;
      }
      continue;
    }
    if (startsWith(line, "@@ ")) {
      closeSection(sec);
      std::string_view rest = line.substr(3);
      if (startsWith(rest, "case ")) {
        // A case that never reached status is flagged, replacing any error it already had.
        if (in_case) cases.back().parse_error = "case has no \"@@ status\"";
        cases.push_back(Case{});
        cases.back().source = file_name + ":" + std::to_string(line_no);
        cases.back().name = std::string(rest.substr(5));
        in_case = true;
        continue;
      }
      // A directive outside any case becomes a case of its own that carries the error, so it gets
      // reported instead of being lost.
      if (!in_case) {
        Case bad;
        bad.source = file_name + ":" + std::to_string(line_no);
        bad.name = "line " + std::to_string(line_no);
        bad.parse_error = "directive outside a case";
        cases.push_back(bad);
        continue;
      }
      std::string err = directive(cases.back(), rest, sec);
      if (!err.empty() && cases.back().parse_error.empty()) {
        cases.back().parse_error = "line " + std::to_string(line_no) + ": " + err;
      }
      // The case ends even if the status value was malformed. Later plain lines are ignored until
      // the next case, because the section is already closed.
      if (startsWith(rest, "status")) in_case = false;
      continue;
    }
    if (sec.target == nullptr) continue;  // comment between cases
    if (startsWith(line, "@@@")) line.remove_prefix(1);
    *sec.target += line;
    *sec.target += '\n';
  }
  closeSection(sec);
  if (in_case) cases.back().parse_error = "case has no \"@@ status\"";
  return cases;
}

// Not recursive. A missing directory gives no cases, because the error code is absorbed. Sorting
// full paths fixes the run order, and source names only the file. A file that cannot be read
// parses as empty.
std::vector<Case> LoadCases(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".transcript") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<Case> all;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<Case> cases =
        ParseTranscript(ss.str(), std::filesystem::path(f).filename().string());
    all.insert(all.end(), cases.begin(), cases.end());
  }
  return all;
}

// Pairs expected and actual lines by index. Where the expected line starts with "{{time}} " and
// the actual line starts with a stamp of the shape in kShape, the 20 stamp characters are copied
// from actual and the rest of the line is kept from expected. Every other line is kept unchanged,
// so a mismatch still shows. The result has exactly as many lines as expected.
std::string FillTimeStamps(std::string_view expected, std::string_view actual) {
  static constexpr std::string_view kToken = "{{time}} ";
  static constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  std::string out;
  size_t e = 0;
  size_t a = 0;
  while (e < expected.size()) {
    size_t e_end = expected.find('\n', e);
    e_end = e_end == std::string_view::npos ? expected.size() : e_end + 1;
    // Once actual runs out, aline is empty and can never match the stamp shape.
    size_t a_end = a < actual.size() ? actual.find('\n', a) : std::string_view::npos;
    a_end = a_end == std::string_view::npos ? actual.size() : a_end + 1;
    std::string_view eline = expected.substr(e, e_end - e);
    std::string_view aline = a < actual.size() ? actual.substr(a, a_end - a) : "";
    bool stamped = aline.size() >= kShape.size();
    for (size_t i = 0; stamped && i < kShape.size(); ++i) {
      stamped = kShape[i] == 'd' ? (aline[i] >= '0' && aline[i] <= '9') : aline[i] == kShape[i];
    }
    if (startsWith(eline, kToken) && stamped) {
      out += aline.substr(0, kShape.size());
      out += eline.substr(kToken.size());
    } else {
      out += eline;
    }
    e = e_end;
    a = a_end;
  }
  return out;
}

namespace {

// The token of the first well-formed fence line of s, or "".
std::string_view fenceToken(std::string_view s) {
  static constexpr std::string_view kLead = "::stop-commands::";
  static constexpr size_t kDigits = 32;
  for (size_t at = 0; at < s.size();) {
    size_t end = s.find('\n', at);
    if (end == std::string_view::npos) end = s.size();
    const std::string_view line = s.substr(at, end - at);
    const std::string_view token = line.substr(std::min(line.size(), kLead.size()));
    if (startsWith(line, kLead) && token.size() == kDigits &&
        std::all_of(token.begin(), token.end(),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
      return token;
    }
    at = end + 1;
  }
  return "";
}

}  // namespace

std::string FillFenceToken(std::string_view expected, std::string_view actual_out,
                           std::string_view actual_err) {
  static constexpr std::string_view kToken = "{{token}}";
  // stdout is searched before stderr, so the first fence found there wins.
  std::string_view token = fenceToken(actual_out);
  if (token.empty()) token = fenceToken(actual_err);
  std::string out(expected);
  // With no fence in either stream, the placeholders stay and the comparison fails.
  if (token.empty()) return out;
  for (size_t at = out.find(kToken); at != std::string::npos; at = out.find(kToken, at)) {
    out.replace(at, kToken.size(), token);
    // Skipping past the inserted token keeps the search from rescanning replaced text.
    at += token.size();
  }
  return out;
}

// Removes every "-d" and "--debug", wherever it appears in args.
std::vector<std::string> WithoutDebugFlag(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    if (a != "-d" && a != "--debug") out.push_back(a);
  }
  return out;
}

// Drops each line that starts with the time token and keeps all other lines byte for byte,
// including a last line without a newline.
std::string WithoutDebugLines(std::string_view expected) {
  std::string out;
  for (size_t at = 0; at < expected.size();) {
    size_t end = expected.find('\n', at);
    end = end == std::string_view::npos ? expected.size() : end + 1;
    std::string_view line = expected.substr(at, end - at);
    if (!startsWith(line, "{{time}} ")) out += line;
    at = end;
  }
  return out;
}

namespace {

// Does one read of at most 64 KiB per call. End of file, or any error other than EINTR, closes fd
// and sets it to -1, which takes that stream out of RunProcess's loop.
void drain(int& fd, std::string& into) {
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

namespace {

// A feed being written: the pipe's or FIFO's write end once open, and how
// much of its content has gone.
struct Writer {
  // Points into the caller's feeds vector, which must outlive the writer.
  const Feed* feed;
  int fd = -1;
  size_t sent = 0;
  bool done = false;
};

// Can be called more than once. done keeps the writer out of later polls and open attempts.
void closeWriter(Writer& w) {
  if (w.fd >= 0) ::close(w.fd);
  w.fd = -1;
  w.done = true;
}

// Writes what the descriptor takes now; a reader that went away ends it.
void feedSome(Writer& w) {
  const std::string& s = w.feed->content;
  while (w.sent < s.size()) {
    const ssize_t n = ::write(w.fd, s.data() + w.sent, s.size() - w.sent);
    if (n > 0) {
      w.sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno == EAGAIN) return;
      break;
    }
  }
  closeWriter(w);
}

// A FIFO's write end opens without waiting only once a reader has it open.
void openFifo(Writer& w, const std::string& cwd) {
  const std::string path = cwd + "/" + w.feed->path;
  // With O_NONBLOCK and no reader, open fails and w.fd stays -1, so RunProcess tries again on its
  // next pass.
  w.fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

// Spawns argv[0] as a path, without a PATH search, in cwd. Feeds are written while stdout and
// stderr are collected, until both reach end of file or the limit passes. A killed child reports
// 128 plus the signal number, so a timeout's SIGKILL gives 137.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env, std::chrono::milliseconds limit,
                         const std::vector<Feed>& feeds) {
  ProcessResult r;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    r.error = "pipe failed";
    return r;
  }
  // Writes to a reader that went away fail with EPIPE instead of a signal;
  // the program itself starts with the default action.
  ::signal(SIGPIPE, SIG_IGN);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // An ignored disposition survives exec, so the child's SIGPIPE is reset to default explicitly.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  std::vector<Writer> writers;
  std::vector<int> read_ends;
  bool stdin_fed = false;
  for (const Feed& f : feeds) {
    writers.push_back({&f});
    // FIFO feeds get no pipe; their write end is opened later inside the loop.
    if (f.fd < 0) continue;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
      r.error = "pipe failed";
      return r;
    }
    ::fcntl(p[1], F_SETFL, O_NONBLOCK);
    writers.back().fd = p[1];
    read_ends.push_back(p[0]);
    // The original pipe descriptors are close-on-exec, but the dup2 copies are not, so the child
    // keeps only the numbered descriptor.
    posix_spawn_file_actions_adddup2(&fa, p[0], f.fd);
    stdin_fed = stdin_fed || f.fd == 0;
  }
  // Without this the child would inherit the test runner's stdin.
  if (!stdin_fed) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());

  // The current environment, with the entries of env replacing those of the same name.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // The name keeps its "=", so "PATH=..." matches only entries starting "PATH=". An entry
    // without "=" gets an empty name, which matches every env entry, so it is dropped whenever env
    // is non-empty.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(env.begin(), env.end(), [name](const std::string& s) {
      return std::string_view(s).substr(0, name.size()) == name;
    });
    if (!replaced) env_strings.emplace_back(entry);
  }
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // posix_spawn needs mutable char pointers, so argv is copied to get writable buffers.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argp[0], &fa, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  for (int fd : read_ends) ::close(fd);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    for (Writer& w : writers) closeWriter(w);
    r.error = "cannot start " + argv[0];
    return r;
  }
  int fds[2] = {out_pipe[0], err_pipe[0]};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (fds[0] >= 0 || fds[1] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // The first two slots are stdout and stderr, and writer i sits at slot i+2. poll ignores slots
    // whose descriptor is negative.
    std::vector<pollfd> p = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    bool fifo_waiting = false;
    for (Writer& w : writers) {
      if (!w.done && w.fd < 0) openFifo(w, cwd);
      fifo_waiting = fifo_waiting || (!w.done && w.fd < 0);
      p.push_back({w.done ? -1 : w.fd, POLLOUT, 0});
    }
    // A FIFO nobody reads yet is looked at again every few milliseconds.
    const int wait_ms = fifo_waiting ? 5 : static_cast<int>(left.count());
    if (::poll(p.data(), p.size(), wait_ms) < 0 && errno != EINTR) break;
    if (fds[0] >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(fds[0], r.out);
    if (fds[1] >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(fds[1], r.err);
    for (size_t i = 0; i < writers.size(); ++i) {
      if (p[i + 2].revents & (POLLOUT | POLLERR | POLLHUP)) feedSome(writers[i]);
    }
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  for (Writer& w : writers) closeWriter(w);
  int wstatus = 0;
  // Reaps the child after a normal end, a poll failure or a timeout kill, retrying when
  // interrupted.
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return r;
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the XXXXXX suffix in place and creates the directory.
  std::string templ =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pw-transcript-XXXXXX";
  // Returns "" on failure, which SetUp rejects.
  if (::mkdtemp(templ.data()) == nullptr) return "";
  return templ;
}

void RemoveTree(const std::string& dir) {
  std::error_code ec;
  // Errors are absorbed, so a missing or partly removed tree does not throw.
  std::filesystem::remove_all(dir, ec);
}

}  // namespace transcript
