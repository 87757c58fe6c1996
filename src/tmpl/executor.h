// The executor behind Execute (module-private).
//
// Statements run on an explicit stack of frames: a list frame walks a node
// list; a range frame holds the state of one range and pushes a list frame
// per element. Expressions (pipelines, commands, arguments) are evaluated
// recursively. Variables live on one stack of (name, value) pairs; every
// frame records the size to cut it back to when it ends, and the first
// variable of the template it runs in (a template sees only its own).
// Errors stop everything: the first one is kept and every step returns at
// once afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/ast.h"
#include "tmpl/exec.h"
#include "tmpl/func.h"
#include "value/arena.h"
#include "value/value.h"

namespace planwarden::tmpl {

struct Frame {
  enum Kind : uint8_t { kList, kRange } kind = kList;
  bool template_root = false;  // ends a template invocation
  NodeList list;
  size_t index = 0;
  value::Value dot;
  size_t var_mark = 0;    // variables to keep when the frame ends
  size_t var_base = 0;    // index of the running template's $
  std::string_view tree;  // name of the running template, for messages
  // Range frames.
  const Node* range = nullptr;
  value::Value iterated;
  size_t pos = 0, count = 0;
  size_t body_mark = 0;  // variables to keep between elements
};

class Executor : public CallContext, private value::GrowthWatch {
 public:
  Executor(const TemplateSet& set, std::string& out, const ExecOptions& options);
  bool Run(value::Value data);
  const std::string& error() const { return error_; }
  value::Arena& arena() override { return arena_; }

 private:
  struct Var {
    std::string_view name;
    value::Value value;
  };
  static constexpr value::Value kNone = value::Value::NoValue();

  // Statements (executor.cpp).
  void step();
  void execNode(const Node& n, const Frame& f);
  void execIfWith(const Node& n, const Frame& f);
  void execRange(const Node& n, const Frame& f);
  void stepRange();
  void execTemplate(const Node& n, const Frame& f);
  void unwindToRange(bool is_break);
  void popFrame();
  void pushList(NodeList list, value::Value dot, size_t var_mark, const Frame& parent);
  void print(value::Value v);
  void write(std::string_view s);

  // Expressions (executor_eval.cpp).
  value::Value evalPipeline(value::Value dot, const Pipeline* p);
  value::Value evalCommand(value::Value dot, const Command& cmd, const value::Value* final);
  value::Value evalFieldChain(value::Value receiver, std::span<const std::string_view> fields,
                              bool has_args);
  value::Value evalField(value::Value receiver, std::string_view name, bool has_args);
  value::Value evalVariable(const Arg& a, bool has_args);
  value::Value evalChain(value::Value dot, const Arg& a, bool has_args);
  value::Value evalFunction(value::Value dot, const Arg& fn, std::span<const Arg* const> args,
                            const value::Value* final);
  value::Value evalAndOr(value::Value dot, const Arg& fn, std::span<const Arg* const> args,
                         const value::Value* final);
  value::Value evalArg(value::Value dot, ParamKind kind, const Arg& a);
  value::Value literalArg(ParamKind kind, const Arg& a);
  value::Value convert(value::Value v, ParamKind kind);
  value::Value untyped(const NumberLit& n);
  void notAFunction(std::span<const Arg* const> args, const value::Value* final);
  value::Value varValue(std::string_view name);
  void setVar(std::string_view name, value::Value v);

  void fail(std::string msg);
  void Growing(size_t arena_bytes) override;  // tells options_.memory

  const TemplateSet& set_;
  std::string& out_;
  ExecOptions options_;
  value::Arena arena_;
  std::vector<Frame> frames_;
  std::vector<Var> vars_;
  std::vector<value::Value> args_;  // argument lists of calls in progress
  int depth_ = 0;
  int line_ = 0;
  uint64_t steps_ = 0;
  size_t output_told_ = 0;  // output size options_.memory last heard of
  bool failed_ = false;
  std::string error_;
};

}  // namespace planwarden::tmpl
