// Execution of a parsed template set against one data value.
//
//   std::string out;
//   auto r = tmpl::Execute(*set, document->Root(), out);
//   if (!r) ... out is worthless; r.error().message() says why
//
// The main template runs with dot and $ set to the data. Output is appended
// to `out`. Values made while running (function results) live in an arena
// owned by this execution and capped by `arena_limit`, each result by
// `result_limit`; the output is capped by `output_limit`, printed values
// included: a printed form stops where it would pass the cap, however large
// the value would print. Passing a cap is an execution error. Executions
// share no mutable state: any number may run at once, on any thread, over
// the same set and data.
//
// Stack: statements (lists, if, with, range, template invocations) run on an
// explicit stack of frames and pipelines as flat code over a value stack
// (code.h), so nesting costs heap memory only and the 100000-invocation
// limit is reported, not overflowed. Printing and comparing values does not
// recurse either. An execution needs the same few tens of KB of stack
// whatever the template and the data.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tmpl/ast.h"
#include "tmpl/func.h"
#include "tmpl/parse.h"
#include "types/result.h"
#include "value/value.h"

namespace planwarden::tmpl {

inline constexpr int kMaxTemplateDepth = 100000;

// Told how much memory an execution holds (its values and its output) as
// that grows: before its values take more, and between statements once the
// output has grown by a step. It runs on the executing thread and may make
// it wait there.
class MemoryWatch {
 public:
  virtual void Using(size_t bytes) = 0;

 protected:
  ~MemoryWatch() = default;
};

// Told about the keys that field references look up: for .a.b.c (and
// $x.a.b, (pipeline).a.b) each key in turn that is looked up in an object,
// with the object and what the key gave (NoValue when the object lacks it;
// a key whose value is null is there), and whether the object was built by
// this execution (a dict result) rather than read from the data. Nothing
// is told for a key that is not looked up: one after a missing key (the
// chain stops, quietly), or one whose lookup fails (null or a value that is
// not an object). `key` belongs to the running set; key.id tells it apart
// from the set's other keys and stays the same in every parse of the same
// text, and FieldReferences (references.h) says where it is written.
// Called on the executing thread, possibly from several executions at
// once; it must not throw. Null (the default): nothing is told, and
// lookups cost what they cost without it.
struct Lookup {
  const FieldName& key;
  value::Value object;
  value::Value result;
  bool built = false;
};

class FieldWatch {
 public:
  virtual void Looked(const Lookup& lookup) = 0;

 protected:
  ~FieldWatch() = default;
};

// Told how a run went, for explaining a verdict: each if and with with the
// value it tested, each range with what it iterates and each of its
// elements, and each function call with its arguments and result. Values
// may be given back once the call returns: whoever keeps one prints it at
// once. Called on the executing thread; it must not throw. Null (the
// default): nothing is told, and statements cost what they cost without it.
class Tracer {
 public:
  virtual void Branch(const Node& n, value::Value tested, bool taken) = 0;
  virtual void Range(const Node& n, value::Value iterated, size_t count) = 0;
  virtual void Element(const Node& range, value::Value index, value::Value elem) = 0;
  // The range on top ended, by running out of elements or by break.
  virtual void RangeEnd(const Node& range) = 0;
  virtual void Called(const Function& f, int line, std::span<const value::Value> args,
                      value::Value result) = 0;

 protected:
  ~Tracer() = default;
};

struct ExecOptions {
  size_t arena_limit = size_t{4} << 30;
  size_t output_limit = size_t{1} << 30;
  // Bytes one function result may hold at most (see CallContext).
  size_t result_limit = kMaxResultBytes;
  // When set (by another thread), the execution stops with an error soon.
  const std::atomic<bool>* stop = nullptr;
  // The same once this time has passed (none when zero).
  std::chrono::steady_clock::time_point deadline{};
  // When set (by another thread), Execution::Run returns soon, between two
  // statements, to be run on later, maybe on another thread.
  const std::atomic<bool>* yield = nullptr;
  // Ends the run with an error after this many statements and range
  // elements (0: no limit), for callers that need every run to end quickly.
  uint64_t step_limit = 0;
  MemoryWatch* memory = nullptr;
  FieldWatch* fields = nullptr;
  Tracer* trace = nullptr;
};

types::Result<void> Execute(const TemplateSet& set, value::Value data, std::string& out,
                            const ExecOptions& options = {});

class Executor;

// An execution that can pause between statements and go on later, on any
// thread (one at a time: whoever hands it over must order the hand-over, as
// a channel does). `set`, `data`, `out` and `options` must outlive it.
class Execution {
 public:
  Execution(const TemplateSet& set, value::Value data, std::string& out,
            const ExecOptions& options);
  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;
  ~Execution();

  enum class State { kDone, kFailed, kYielded };
  // Runs until the template ends (kDone), fails (kFailed: see error()), or
  // options.yield is seen set (kYielded: call Run again to go on).
  State Run();
  // The execution error, after kFailed.
  types::Error error() const;
  // After kFailed: whether it was options.stop or options.deadline that
  // ended it, not the template.
  bool interrupted() const;

 private:
  const TemplateSet* set_;
  std::unique_ptr<Executor> e_;
  value::Value data_;
  bool started_ = false;
};

}  // namespace planwarden::tmpl
