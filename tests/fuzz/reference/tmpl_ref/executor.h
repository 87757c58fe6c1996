// Reference copy (see tests/fuzz/reference/README.md): do not change.
// The executor behind Execute (module-private).
//
// Statements run on an explicit stack of frames: a list frame walks a node
// list; a range frame holds the state of one range and pushes a list frame
// per element. Expressions run on a second explicit stack: a pipeline frame
// runs its commands, a call frame evaluates its arguments, and a
// parenthesized pipeline pushes a frame whose value goes to the frame below
// when it ends, so nesting costs heap, not stack. Variables live on one stack of (name, value)
// pairs; every frame records the size to cut it back to when it ends, and the first variable of the
// template it runs in (a template sees only its own). Errors stop everything: the first one is kept
// and every step returns at once afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl_ref/ast.h"
#include "tmpl_ref/exec.h"
#include "tmpl_ref/func_shared.h"
#include "value/arena.h"
#include "value/value.h"

namespace planwarden::tmpl_ref {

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
  // Range frames: what an element made is given back before the next one,
  // unless a variable declared outside the body took a value made since.
  value::Arena::Mark made;
  bool escaped = false;
};

class Executor : public CallContext, private value::GrowthWatch {
 public:
  Executor(const TemplateSet& set, std::string& out, const ExecOptions& options);
  // Run: Start, then Resume until it no longer yields.
  bool Run(value::Value data);
  bool Start(value::Value data);
  // Runs until the end, an error, or a yield (yielded() then tells).
  bool Resume();
  bool yielded() const { return yielded_; }
  bool interrupted() const { return interrupted_; }
  const std::string& error() const { return error_; }
  value::Arena& arena() override { return arena_; }
  size_t result_limit() const override { return options_.result_limit; }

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
  bool checkpoint();
  void escapes(size_t var, value::Value v);

  // Expressions (executor_eval.cpp). A frame is a pipeline running its
  // commands, or a call evaluating its arguments. The pipeline of a
  // statement keeps its frame in evalPipeline; a call runs in place until
  // an argument is a parenthesized pipeline, and only then moves to the
  // stack `expr_`, above its pipeline, with the argument's pipeline on top.
  struct ExprFrame {
    bool is_call;
    const Pipeline* pipe;              // pipeline frames
    const Arg* fn;                     // call frames: the function's operand
    std::span<const Arg* const> args;  // call frames
    value::Value dot;
    value::Value acc;    // the previous command's value; and, or: the latest argument
    value::Value final;  // the piped value, when has_final
    bool has_final;
    size_t next;  // the command running, or the next argument
    size_t base;  // where the call's converted arguments start in args_
  };
  value::Value evalPipeline(value::Value dot, const Pipeline* p);
  static ExprFrame& pipeFrame(value::Value dot, const Pipeline* p, ExprFrame& f);
  static bool inPlace(const Pipeline& p);
  value::Value runInPlace(value::Value dot, const Pipeline* p);
  void pushPipe(value::Value dot, const Pipeline* p);
  value::Value runFrames(ExprFrame& root);
  value::Value runPipe(ExprFrame& f);
  void bind(const Pipeline& p, value::Value v);
  void endCommand(ExprFrame& f, value::Value v);
  value::Value startCommand(value::Value dot, const Command& cmd, const value::Value* final);
  bool checkArity(const Arg& fn, size_t args, bool has_final);
  bool arityError(const Arg& fn, size_t args, bool has_final);
  value::Value call(value::Value dot, const Arg& fn, std::span<const Arg* const> args,
                    const value::Value* final);
  value::Value runArgs(value::Value dot, const Arg& fn, std::span<const Arg* const> args,
                       const value::Value* final, size_t base, size_t next, ExprFrame* frame);
  value::Value runAndOr(value::Value dot, const Arg& fn, std::span<const Arg* const> args,
                        const value::Value* final, size_t base, size_t next, value::Value acc,
                        ExprFrame* frame);
  value::Value pipeArg(value::Value dot, const Arg& a, ParamKind kind);
  value::Value suspendCall(value::Value dot, const Arg& fn, std::span<const Arg* const> args,
                           const value::Value* final, size_t base, size_t i, value::Value acc,
                           ExprFrame* frame);
  value::Value runCall(ExprFrame& c);
  value::Value argValue(value::Value dot, ParamKind kind, const Arg& a);
  value::Value rareArgValue(value::Value dot, ParamKind kind, const Arg& a);
  value::Value argResult(const Arg& a, value::Value v, ParamKind kind);
  bool endArg(ExprFrame& c, value::Value v, value::Value* out);
  value::Value invoke(const Arg& fn, size_t base);
  value::Value callNow(value::Value dot, const Arg& fn);
  value::Value evalFieldChain(value::Value receiver, std::span<const FieldName> fields,
                              bool has_args);
  value::Value evalField(value::Value receiver, const FieldName& field, bool has_args);
  value::Value evalVariable(const Arg& a, bool has_args);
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
  std::vector<ExprFrame> expr_;
  bool pushed_ = false;             // an expression step pushed a frame and stopped
  std::vector<value::Value> args_;  // argument lists of calls in progress
  int depth_ = 0;
  int line_ = 0;
  uint64_t steps_ = 0;
  size_t output_told_ = 0;  // output size options_.memory last heard of
  uint64_t assigns_ = 0;    // assignments to variables so far
  bool failed_ = false;
  bool yielded_ = false;
  bool interrupted_ = false;
  std::string error_;
};

}  // namespace planwarden::tmpl_ref
