// The executor behind Execute (module-private).
//
// Statements run on an explicit stack of frames: a list frame walks a node
// list; a range frame runs its body once per element, with the state of the
// range on a stack of its own. A statement's pipeline is code (code.h) run
// by one loop over a value stack, so nesting costs stack slots, not
// recursion. Variables live on one stack of (id, value) pairs; every frame
// records the size to cut it back to when it ends, and the first variable of
// the template it runs in (a template sees only its own). Errors stop
// everything: the first one is kept and every step returns at once
// afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/ast.h"
#include "tmpl/code.h"
#include "tmpl/exec.h"
#include "tmpl/func.h"
#include "value/arena.h"
#include "value/survivors.h"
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
};

// The state of a range, beside its frame: the range frames of the frame
// stack and these are in the same order, so that list frames, pushed for
// every if and with taken, stay small.
struct RangeState {
  const Node* range = nullptr;
  value::Value iterated;
  const value::Value* items = nullptr;  // the elements, when a list is iterated
  size_t pos = 0, count = 0;
  size_t body_mark = 0;  // variables to keep between elements
  // What an element made is given back before the next one. Once a
  // variable declared outside the body took a value made since `made`
  // (escaped), what such variables hold is moved down to `made` instead,
  // and the rest given back, when enough has piled up above what they held
  // after the last move (`kept` bytes).
  value::Arena::Mark made;
  size_t kept = 0;
  bool escaped = false;
  bool unwound = false;  // continue ended the element's body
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
    uint32_t id;
    value::Value value;
  };
  static constexpr value::Value kNone = value::Value::NoValue();
  static constexpr uint32_t kDollar = 0;  // the id of $ (TemplateSet)

  // Statements (executor.cpp).
  void step();
  void execNode(const Node& n, const Frame& f);
  void execIfWith(const Node& n, const Frame& f);
  void execRange(const Node& n, const Frame& f);
  void stepRange();
  void endRange();
  void execTemplate(const Node& n, const Frame& f);
  void unwindToRange(bool is_break);
  void popFrame();
  void pushList(NodeList list, value::Value dot, size_t var_mark, const Frame& parent);
  void print(value::Value v);
  void write(std::string_view s);
  void outputGrew();
  bool checkpoint();
  // Drops the variables from `mark` on.
  void cutVars(size_t mark) {
    if (vars_.size() > mark)
      vars_.erase(vars_.begin() + static_cast<std::ptrdiff_t>(mark), vars_.end());
  }
  void escapes(size_t var, value::Value v);
  void keepSurvivors(RangeState& r);

  // Expressions (executor_eval.cpp): a pipeline's code, run by one loop
  // over the value stack.
  value::Value evalPipeline(value::Value dot, const Pipeline* p);
  value::Value* stackFor(const Pipeline* p);
  void verifyDepth(const value::Value* sp, const Pipeline* p) const;
  bool variableOrFail(const value::Value* sp, const Instr& in);
  bool field(value::Value& v, const Instr& in);
  bool fieldFails(value::Value v, const Instr& in);
  void tell(const FieldName& key, value::Value object, value::Value found);
  bool call(value::Value*& sp, const Instr& in);
  FuncResult invoke(const Function& f, std::span<const value::Value> args);
  bool callFails(const Function& f, const Instr& in);
  value::Value convert(value::Value v, ParamKind kind);
  bool convertInPlace(value::Value& v, uint8_t kind);
  value::Value varValue(uint32_t id);
  void setVar(uint32_t id, value::Value v);

  void fail(std::string msg);
  void Growing(size_t arena_bytes) override;  // tells options_.memory

  const TemplateSet& set_;
  std::string& out_;
  ExecOptions options_;
  value::Arena arena_;
  std::vector<Frame> frames_;
  std::vector<RangeState> ranges_;  // one per range frame, in their order
  std::vector<Var> vars_;
  std::vector<value::Value> stack_;  // the values of the pipeline running
  value::Survivors survivors_;
  std::vector<value::Value*> roots_;  // what keepSurvivors keeps
  int depth_ = 0;
  int line_ = 0;
  uint64_t steps_ = 0;
  uint64_t next_checkpoint_ = 1024;
  size_t output_told_ = 0;  // output size options_.memory last heard of
  uint64_t assigns_ = 0;    // assignments to variables so far
  bool failed_ = false;
  bool yielded_ = false;
  bool interrupted_ = false;
  std::string error_;
};

}  // namespace planwarden::tmpl
