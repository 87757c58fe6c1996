// The same verdicts on every runner: whatever the number of CPUs and
// whatever else runs on them, each rule ends as it would in a strictly
// sequential run, where it starts at its turn and has its whole limit. The
// rules' lengths are set from the speed measured under the same conditions;
// a run counts only if that speed held from before to after it and nothing
// else used the CPUs meanwhile, so that load from other processes can
// neither fail the test nor hide a fault.
// (These tests run alone: see tests/CMakeLists.txt.)
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "evaluator/bounded.h"
#include "evaluator/evaluator.h"
#include "evaluator/functions.h"
#include "parser/json.h"
#include "tmpl/parse.h"

namespace planwarden::evaluator {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every thread of the process on the first `n` CPUs of its mask while it
// lives (threads started meanwhile inherit it); the old masks afterwards.
class Pinned {
 public:
  explicit Pinned(int n) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<int>(cpus_.size()) < n; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &some), cpus_.push_back(cpu);
    }
    forEachThread(some);
  }
  ~Pinned() { forEachThread(saved_); }
  const std::vector<int>& cpus() const { return cpus_; }

  static int Available() {
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
  }

 private:
  static void forEachThread(const cpu_set_t& set) {
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return;
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') sched_setaffinity(std::atoi(e->d_name), sizeof set, &set);
    }
    closedir(d);
  }
  cpu_set_t saved_;
  std::vector<int> cpus_;
};

double ticks(unsigned long long n) { return static_cast<double>(n) / sysconf(_SC_CLK_TCK); }

// Seconds the given CPUs were busy, by anyone, since boot (steal included:
// time a virtual machine's host gave to others).
double busySeconds(const std::vector<int>& cpus) {
  std::ifstream in("/proc/stat");
  std::string line;
  double busy = 0;
  while (std::getline(in, line)) {
    int cpu = -1;
    unsigned long long user, nice, system, idle, iowait, irq, softirq, steal;
    if (std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user,
                    &nice, &system, &idle, &iowait, &irq, &softirq, &steal) != 9) {
      continue;
    }
    if (std::find(cpus.begin(), cpus.end(), cpu) != cpus.end()) {
      busy += ticks(user + nice + system + irq + softirq + steal);
    }
  }
  return busy;
}

// CPU seconds a process used so far.
double processSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');  // fields after the command name
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  unsigned long long utime = 0, stime = 0;
  fields >> utime >> stime;
  return ticks(utime + stime);
}

// Another job on the same CPUs: processes that keep a CPU busy each, at
// normal priority, for as long as this lives.
class Rivals {
 public:
  explicit Rivals(int n) {
    for (int i = 0; i < n; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        for (;;) asm volatile("");
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Rivals() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  double seconds() const {
    double s = 0;
    for (pid_t pid : pids_) s += processSeconds(pid);
    return s;
  }

 private:
  std::vector<pid_t> pids_;
};

tmpl::TemplateSetPtr parse(std::string_view text) {
  auto s = tmpl::Parse("t", text, FunctionTable());
  EXPECT_TRUE(s.has_value()) << text;
  return *s;
}

constexpr auto kLimit = 1000ms;
constexpr int64_t kProbeSteps = 1000000;

// Seconds one step of a range takes, on a worker of normal priority.
double secondsPerStep(const parser::DocumentPtr& doc) {
  std::vector<double> seconds;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    auto probe = executeTemplateSafely(
        parse("{{ range " + std::to_string(kProbeSteps) + " }}{{ end }}"), doc->Root(), doc);
    EXPECT_FALSE(probe.err);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[1] / kProbeSteps;
}

// The verdicts of a sequential run, for rules that take the given shares of
// the limit: a rule past the limit times out, even though started at once
// beside a shorter one it would end within the limit counted from its turn;
// two rules near the limit pass, however they share the CPUs and with whom
// (beside the other, or a third of the CPUs shared with it and another job,
// either would take 1.2 times the limit). The margins (75% and 25%) leave
// room for the speed to move.
struct Policy {
  const char* name;
  std::vector<double> shares;
  bool passes;
};
const Policy kPolicies[] = {
    {"a rule past the limit after a shorter one", {0.9, 1.75}, false},
    {"two rules near the limit", {0.8, 0.8}, true},
};

enum class Result { kInconclusive, kAsSequential, kOtherwise };

std::string verdict(const Outcome& out) {
  return out.err ? out.err.message() : out.passed ? "passed" : "a rule was violated";
}

// The reference: each condition run alone at its turn, one after another,
// with the whole limit, outside Evaluate. Only passing and time-outs are
// told apart (the cases here have no violations or other errors).
Outcome sequentially(const policy::Policy& p, const parser::DocumentPtr& doc,
                     std::chrono::nanoseconds limit) {
  Outcome out;
  for (const policy::Rule& rule : p.PrePlan) {
    ExecutionOutcome run = executeTemplateSafely(parse(rule.Condition), doc->Root(), doc, limit);
    if (run.timed_out) {
      out.err = types::MakeError("[TEMPLATE_TIMEOUT] Rule condition evaluation timed out");
      return out;
    }
    if (run.err || run.result != "true") {
      out.err = types::MakeError("not a case of this test: " + rule.Name);
      return out;
    }
  }
  out.passed = true;
  return out;
}

// CPU time that neither this process nor its rivals used on the pinned CPUs
// meanwhile: other load, which a run must not have met to count.
class Outsiders {
 public:
  Outsiders(const Pinned& pin, const Rivals& rivals)
      : pin_(pin),
        rivals_(rivals),
        start_(Clock::now()),
        busy_(busySeconds(pin.cpus())),
        ours_(processSeconds(getpid()) + rivals.seconds()) {}
  // Their share of the pinned CPUs' time since the start.
  double Share() const {
    const double wall = std::chrono::duration<double>(Clock::now() - start_).count();
    const double others =
        busySeconds(pin_.cpus()) - busy_ - (processSeconds(getpid()) + rivals_.seconds() - ours_);
    return others / (wall * static_cast<double>(pin_.cpus().size()));
  }

 private:
  const Pinned& pin_;
  const Rivals& rivals_;
  Clock::time_point start_;
  double busy_, ours_;
};

Result attempt(const Policy& policy, const Pinned& pin, const Rivals& rivals, std::string* what) {
  auto doc = *parser::ParseJSONBytes("{}");
  const Outsiders outsiders(pin, rivals);
  const double before = secondsPerStep(doc);
  const double limit_s = std::chrono::duration<double>(kLimit).count();
  policy::Policy p;
  for (size_t i = 0; i < policy.shares.size(); ++i) {
    const auto steps = static_cast<int64_t>(policy.shares[i] * limit_s / before);
    p.PrePlan.push_back({"rule" + std::to_string(i), "",
                         "{{ range " + std::to_string(steps) + " }}{{ end }}true", "m", ""});
  }
  auto evaluate = [&] {
    Evaluator ev(p);
    ev.setTimeLimitForTesting(kLimit);
    return ev.Evaluate({doc->Root(), doc}, "pre_plan");
  };
  const Outcome out = evaluate();
  const double after = secondsPerStep(doc);
  const double share = outsiders.Share();
  if (std::max(before, after) > 1.15 * std::min(before, after) || share > 0.05) {
    *what = "speed " + std::to_string(before / after) + ", others' share " + std::to_string(share);
    return Result::kInconclusive;
  }
  const bool timed_out =
      out.err && out.err.message() == "[TEMPLATE_TIMEOUT] Rule condition evaluation timed out";
  *what = verdict(out);
  const bool as_sequential = policy.passes ? (!out.err && out.passed) : timed_out;
  if (as_sequential) return Result::kAsSequential;
  // The speed can also dip within a run and be back by the end: a run one
  // rule at a time, straight after, that gives the same verdict says so.
  if (verdict(sequentially(p, doc, kLimit)) == *what) {
    *what += ", and so did a sequential run";
    return Result::kInconclusive;
  }
  return Result::kOtherwise;
}

void expectSequentialVerdicts(int cpus) {
#ifdef PW_EMULATOR
  GTEST_SKIP() << "under " PW_EMULATOR
                  " the time of a step follows the emulator's translation "
                  "of code, not the CPUs given: no verdict is judged by the machine's speed";
#endif
  if (Pinned::Available() < cpus) {
    GTEST_SKIP() << "needs " << cpus << " CPUs; the process may use " << Pinned::Available();
  }
  Pinned pin(cpus);
  int judged = 0;
  for (int rivals : {0, 1}) {
    Rivals load(rivals);
    // The pages shared with a rival just forked are copied as this process
    // writes them again: a first round pays for that.
    (void)secondsPerStep(*parser::ParseJSONBytes("{}"));
    for (const Policy& policy : kPolicies) {
      SCOPED_TRACE(std::string(policy.name) + ", " + std::to_string(rivals) + " rival process(es)");
      // A verdict other than the sequential one counts when two runs that
      // count give it: the faults this guards against give it every time,
      // a machine whose speed moved within a run only now and then.
      int right = 0, wrong = 0;
      std::string what, wrong_what;
      for (int i = 0; i < 6 && right == 0 && wrong < 2; ++i) {
        const Result r = attempt(policy, pin, load, &what);
        if (r == Result::kAsSequential) ++right;
        if (r == Result::kOtherwise) ++wrong, wrong_what = what;
        if (r == Result::kInconclusive) {
          std::printf("not judged: %s, %d rival(s): %s\n", policy.name, rivals, what.c_str());
        }
      }
      if (right == 0 && wrong < 2) continue;
      ++judged;
      EXPECT_NE(right, 0) << wrong_what;
    }
  }
  if (judged < 4) {
    GTEST_SKIP() << "other load on the CPUs, or a change of speed, during every attempt of "
                 << 4 - judged << " of the 4 cases";
  }
}

// Seconds a condition takes alone, on a worker of normal priority.
double secondsOf(const parser::DocumentPtr& doc, const std::string& condition) {
  const auto start = Clock::now();
  auto run = executeTemplateSafely(parse(condition), doc->Root(), doc, 60s);
  EXPECT_FALSE(run.err) << condition;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A rule that compiles many patterns of its own, with three after it that
// look one pattern up over and over: each takes half the limit alone, and
// on four CPUs they pass as they do one after another.
TEST(Verdicts, LookupsAfterACompilingRule) {
  constexpr int kCpus = 4;
  if (Pinned::Available() < kCpus) {
    GTEST_SKIP() << "needs " << kCpus << " CPUs; the process may use " << Pinned::Available();
  }
  Pinned pin(kCpus);
  auto doc = *parser::ParseJSONBytes("{}");
  const double limit_s = std::chrono::duration<double>(kLimit).count();
  static int run = 0;
  // Patterns no other run has compiled: "^a<i>_<run>$".
  auto compiling = [&](int n) {
    return "{{ range " + std::to_string(n) + " }}{{ if regexMatch (printf \"^a%d_" +
           std::to_string(++run) + "$\" .) \"y\" }}{{ end }}{{ end }}true";
  };
  auto looking = [](int n) {
    return "{{ range " + std::to_string(n) +
           " }}{{ if regexMatch \"^b+$\" \"y\" }}{{ end }}{{ end }}true";
  };
  // A run that fails counts only if the same policy, one rule at a time
  // straight after, passes: the machine's speed may dip within a run.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const double compile_s = secondsOf(doc, compiling(2000)) / 2000;
    const double look_s = secondsOf(doc, looking(200000)) / 200000;
    // Each policy compiles patterns of its own, the reference too.
    auto policy = [&] {
      policy::Policy p;
      p.PrePlan = {
          {"compiles", "", compiling(static_cast<int>(0.5 * limit_s / compile_s)), "m", ""}};
      for (const char* name : {"looks1", "looks2", "looks3"}) {
        p.PrePlan.push_back({name, "", looking(static_cast<int>(0.5 * limit_s / look_s)), "m", ""});
      }
      return p;
    };
    const policy::Policy p = policy();
    Evaluator ev(p);
    ev.setTimeLimitForTesting(kLimit);
    const Outcome out = ev.Evaluate({doc->Root(), doc}, "pre_plan");
    if (!out.err && out.passed) return;
    const Outcome alone = sequentially(policy(), doc, kLimit);
    if (!alone.err && alone.passed) FAIL() << "in the stage: " << verdict(out);
  }
  GTEST_SKIP() << "a change of speed during every attempt: one rule at a time failed too";
}

// A rule that runs long has the CPUs to itself: CPUs that share a core or
// caches slow each other whatever the priorities. Here the rule after it
// would run for ever; the first ends in an error after 1.5 s of its 3 s,
// and the other never starts. Running beside it, the other would double
// the CPU time.
TEST(Verdicts, ALongRuleRunsAlone) {
  if (Pinned::Available() < 2) {
    GTEST_SKIP() << "needs 2 CPUs; the process may use " << Pinned::Available();
  }
  Pinned pin(2);
  auto doc = *parser::ParseJSONBytes("{}");
  const auto steps = static_cast<int64_t>(1.5 / secondsPerStep(doc));
  policy::Policy p;
  p.PrePlan = {
      {"long", "", "{{ range " + std::to_string(steps) + " }}{{ end }}{{ index 1 2 }}", "m", ""},
      {"beside", "", "{{ range 1000000000000000 }}{{ end }}true", "m", ""}};
  Evaluator ev(p);
  ev.setTimeLimitForTesting(3s);
  const double cpu = processSeconds(getpid());
  const auto start = Clock::now();
  Outcome out = ev.Evaluate({doc->Root(), doc}, "pre_plan");
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double used = processSeconds(getpid()) - cpu;
  EXPECT_EQ(out.err.message(), "[RULE_EXECUTION] Failed to execute rule condition");
  EXPECT_LT(used, 1.5 * wall) << used << " s of CPU in " << wall << " s";
}

// Rules that share a pattern or its automaton, on two CPUs shared with two
// busy processes: the stage passes as the rules do one after another, with
// a limit of three times what that takes. `make` gives the document for a
// tag, so that each run compiles patterns no run before it has (a pattern
// compiled once is kept for the process). A failure counts only if a
// sequential run straight after passes within the same limit.
void expectPassesUnderLoad(const std::function<std::string(int)>& make,
                           const std::vector<std::string>& conditions) {
  if (Pinned::Available() < 2) {
    GTEST_SKIP() << "needs 2 CPUs; the process may use " << Pinned::Available();
  }
  Pinned pin(2);
  Rivals load(2);
  static int tag = 0;
  auto doc = [&] { return *parser::ParseJSONBytes(make(++tag)); };
  policy::Policy p;
  for (size_t i = 0; i < conditions.size(); ++i) {
    p.PrePlan.push_back({"rule" + std::to_string(i), "", conditions[i], "m", ""});
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto start = Clock::now();
    const Outcome alone = sequentially(p, doc(), 120s);
    ASSERT_TRUE(alone.passed) << verdict(alone);
    const auto limit = std::max<std::chrono::nanoseconds>(1s, 3 * (Clock::now() - start));
    Evaluator ev(p);
    ev.setTimeLimitForTesting(limit);
    const parser::DocumentPtr staged = doc();
    const Outcome out = ev.Evaluate({staged->Root(), staged}, "pre_plan");
    if (out.passed) return;
    const Outcome again = sequentially(p, doc(), limit);
    if (again.passed) {
      FAIL() << "in the stage: " << verdict(out) << ", with a limit of "
             << std::chrono::duration<double>(limit).count() << " s";
    }
  }
  GTEST_SKIP() << "a change of speed during every attempt: one rule at a time failed too";
}

// A document {"p": <a pattern>, "t": <a text>}.
std::string patternAndText(const std::string& pattern, const std::string& text) {
  return "{\"p\": \"" + pattern + "\", \"t\": \"" + text + "\"}";
}

// 1 MB of a and b, the same for every run.
const std::string& abText() {
  static const std::string t = [] {
    std::string s;
    uint32_t x = 12345;
    for (int i = 0; i < (1 << 20); ++i) {
      x = x * 1103515245 + 12345;
      s += (x >> 16) & 1 ? 'a' : 'b';
    }
    return s;
  }();
  return t;
}

// The later rule reaches a large pattern first; the earlier one must not
// wait for that compilation.
TEST(Verdicts, TwoRulesCompilingOnePattern) {
  expectPassesUnderLoad(
      [](int tag) {
        std::string words;
        for (int i = 0; i < 20000; ++i) {
          words += (i == 0 ? "w" : "|w") + std::to_string(tag) + "_" + std::to_string(i);
        }
        return patternAndText(words, "");
      },
      {"{{ range 200000 }}{{ end }}{{ if regexMatch .p \"x\" }}{{ end }}true",
       "{{ if regexMatch .p \"x\" }}{{ end }}true"});
}

// A pattern whose automaton outgrows its memory over the text: the rules
// search with it one after another, never through one automaton at once.
TEST(Verdicts, TwoRulesSearchingWithOneAutomaton) {
  expectPassesUnderLoad(
      [](int tag) { return patternAndText("(a|b)*a(a|b){18}c|x" + std::to_string(tag), abText()); },
      {"{{ if regexMatch .p .t }}{{ end }}true", "{{ if regexMatch .p .t }}{{ end }}true"});
}

// The same with two patterns of their own.
TEST(Verdicts, TwoRulesSearchingWithTwoAutomata) {
  expectPassesUnderLoad(
      [](int tag) { return patternAndText("(a|b)*a(a|b){18}c|x" + std::to_string(tag), abText()); },
      {"{{ if regexMatch .p .t }}{{ end }}true",
       "{{ if regexMatch (printf \"%s|y\" .p) .t }}{{ end }}true"});
}

TEST(Verdicts, AsSequentialOnOneCpu) { expectSequentialVerdicts(1); }
TEST(Verdicts, AsSequentialOnTwoCpus) { expectSequentialVerdicts(2); }
TEST(Verdicts, AsSequentialOnFourCpus) { expectSequentialVerdicts(4); }
TEST(Verdicts, AsSequentialOnEightCpus) { expectSequentialVerdicts(8); }

}  // namespace
}  // namespace planwarden::evaluator
