// The parser behind Parse (module-private).
//
// It runs on explicit stacks, never recursing per level: one frame per open
// list (the main text, a definition, the lists of an if, with or range, a
// block's body) and, within an action, one frame per open parenthesis.
//
// Each template being parsed (the main text, every define and block body)
// has a context of its own: a three-token look-ahead buffer, the first of the
// variables it sees, the line of the current action and the range depth. All
// share one lexer. Errors stop everything: the first one is kept and the
// parse ends at once. An error's line is that of the last token the erring
// context read from the lexer.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tmpl/ast.h"
#include "tmpl/code.h"
#include "tmpl/func.h"
#include "tmpl/lex.h"
#include "tmpl/parse.h"

namespace planwarden::tmpl {

struct TreeCtx {
  std::string_view name;
  Item token[3];
  int peek_count = 0;
  size_t var_base = 0;  // its variables are those from here on in Parser::vars_
  int action_line = 0;  // line of the "{{" of the action being parsed, 0 if none
  int range_depth = 0;
  NodeList root;
};

// What an item of a list turned out to be. kNone: nothing for the current
// list (a construct was opened, or a list of one was continued).
struct Step {
  enum What { kNode, kEnd, kElse, kNone } what = kNode;
  const Node* node = nullptr;
};

// An open list of nodes; its nodes so far are Parser::items_[items...].
struct ListFrame {
  enum Kind : uint8_t { kMain, kDefine, kControl, kBlock } kind;
  bool in_else = false;        // kControl: reading the else list
  TreeCtx* t = nullptr;        // where the list's tokens come from
  Node* node = nullptr;        // kControl: the first if/with/range; kBlock: its invocation
  Node* link = nullptr;        // kControl: the node of the chain whose lists are read
  std::string_view context{};  // kControl: "if", "with" or "range"
  size_t var_mark = 0;         // kControl: variables dropped at its end
  size_t items = 0;
};

// An operand read: what the command it belongs to needs of it, until its
// code is emitted (a parenthesized pipeline's code is there already).
struct Operand {
  enum Kind : uint8_t {
    kBool,
    kString,
    kNumber,
    kNil,
    kDot,
    kVariable,    // $x, with keys or not
    kField,       // .a.b
    kIdentifier,  // a function
    kPipe,        // a parenthesized pipeline
    kChain,       // keys after a function or a parenthesized pipeline
  } kind = kNil;
  Kind base = kNil;                  // kChain: kIdentifier or kPipe
  int line = 0;                      // the line its evaluation sets
  uint32_t code = 0;                 // where its code starts
  uint32_t pos = 0;                  // byte offset of its field reference
  std::string_view source;           // as messages show it
  const Function* func = nullptr;    // kIdentifier, and a kChain's base
  Special special = Special::kNone;  // the same
  value::Value constant;             // kBool, kString
  NumberLit number;                  // kNumber
  uint32_t var = 0;                  // kVariable
  std::span<FieldName> keys;         // the keys after it, in the set's pool
};

// An open pipeline: the action's own, or one per open parenthesis. Its
// declarations are on Parser's decl_ from the mark on; its code so far is at
// the end of the set's code.
struct PipeFrame {
  std::string_view context;
  ItemType end;
  bool is_assign = false;
  int line = 0;        // of its first token
  int paren_line = 0;  // of the "(" that opened it
  size_t decl = 0;
  uint32_t code = 0;            // where its code starts
  uint32_t commands = 0;        // commands read
  uint32_t not_executable = 0;  // the first stage (from 2) that cannot run, if any
  // The command being read.
  uint32_t cmd_code = 0;  // where its code starts
  uint32_t operands = 0;  // operands read
  Operand head;           // its first operand
  uint32_t head_end = 0;  // where the code after the head starts
  uint32_t last_key = 0;  // the head's last key instruction, if it has keys (+1)
  uint32_t jumps = 0;     // and/or: the latest jump to patch (+1), chained through targets
};

class Parser {
 public:
  Parser(TemplateSet* set, const FuncTable& funcs);
  // Parses the set's source into the set; false with error() set on failure.
  bool Run();
  const std::string& error() const { return error_; }

 private:
  // Token buffer.
  Item next(TreeCtx& t);
  void backup(TreeCtx& t) { ++t.peek_count; }
  void backup2(TreeCtx& t, const Item& t1);
  void backup3(TreeCtx& t, const Item& t2, const Item& t1);
  Item peek(TreeCtx& t);
  Item nextNonSpace(TreeCtx& t);
  Item peekNonSpace(TreeCtx& t);

  // Errors.
  void errorf(TreeCtx& t, std::string_view msg);
  void unexpected(TreeCtx& t, const Item& token, std::string_view context);
  Item expect(TreeCtx& t, ItemType expected, std::string_view context);
  Item expectOneOf(TreeCtx& t, ItemType e1, ItemType e2, std::string_view context);

  // Templates and lists (parser.cpp).
  TreeCtx& openContext(std::string_view name);
  void closeContext();
  void step();
  void take(Step s);
  Step endList(Step s);
  void openDefinition();
  Step endDefinition(Step s, NodeList list);
  void add(TreeCtx& t);
  Step textOrAction(TreeCtx& t);
  Step action(TreeCtx& t);
  bool enterNesting(TreeCtx& t);

  // Control actions (parser_control.cpp).
  const Node* breakOrContinue(TreeCtx& t, NodeKind kind);
  Step openControl(TreeCtx& t, NodeKind kind, std::string_view context);
  Node* controlNode(TreeCtx& t, NodeKind kind, std::string_view context);
  Step endControl(Step s, NodeList list);
  Step elseAction(TreeCtx& t);
  Step endAction(TreeCtx& t);
  Step openBlock(TreeCtx& t);
  Step endBlock(Step s, NodeList list);
  const Node* templateControl(TreeCtx& t);
  bool parseTemplateName(TreeCtx& t, const Item& token, std::string_view context,
                         std::string_view* name);

  // Pipelines (parser_pipe.cpp).
  const Pipeline* pipeline(TreeCtx& t, std::string_view context, ItemType end);
  bool openPipe(TreeCtx& t, std::string_view context, ItemType end, int paren_line);
  bool declarations(TreeCtx& t, PipeFrame& f);
  bool startCommand(TreeCtx& t, PipeFrame& f, const Item& token);
  bool closePipe(TreeCtx& t, Operand* inner, const Pipeline** outer);
  bool endCommand(TreeCtx& t, PipeFrame& f);
  bool term(TreeCtx& t, const Item& token, Operand* op);
  bool fieldChain(TreeCtx& t, Operand& op);
  bool number(TreeCtx& t, const Item& token, Operand* op);
  bool useVar(TreeCtx& t, const Item& token, Operand* op);
  bool hasFunction(std::string_view name, const Function** f) const;

  // Code (parser_emit.cpp).
  void emit(Instr in);
  void setLine(int line);
  void setOperandLine(const Operand& op);
  void emitOperand(PipeFrame& f, Operand& op);
  void emitHead(PipeFrame& f, Operand& op);
  void emitArg(const Operand& op, ParamKind kind);
  void emitKeys(const Operand& op, bool chain_start, uint8_t conv);
  void emitCallNow(const Operand& op, uint8_t conv);
  void emitLiteral(const Operand& op, ParamKind kind);
  void emitFail(std::string message);
  void endCall(PipeFrame& f, bool piped);
  void endOther(PipeFrame& f, bool has_args);
  void failAt(uint32_t at, std::string message);
  void truncate(uint32_t at);
  bool sizeStack(uint32_t from, uint32_t& most, std::string& error) const;
  void declare(std::string_view name);
  void popVars(size_t n);

  // Allocation in the set's pool.
  template <typename T>
  T* make() {
    void* p = set_->pool()->allocate(sizeof(T), alignof(T));
    return new (p) T{};
  }
  // A copy of v[from...] in the pool; v keeps what comes before.
  template <typename T>
  std::span<const T> moveTail(std::vector<T>& v, size_t from) {
    size_t n = v.size() - from;
    if (n == 0) return {};
    T* p = static_cast<T*>(set_->pool()->allocate(sizeof(T) * n, alignof(T)));
    for (size_t i = 0; i < n; ++i) new (p + i) T(v[from + i]);
    v.resize(from);
    return {p, n};
  }
  template <typename T>
  std::span<const T> one(const T& x) {
    T* p = static_cast<T*>(set_->pool()->allocate(sizeof(T), alignof(T)));
    new (p) T(x);
    return {p, 1};
  }
  std::string_view keep(std::string_view s);  // a copy in the constant arena

  // A declared variable, and where the same name was declared before
  // (kNoVar if nowhere).
  struct Var {
    std::string_view name;
    size_t prev;
  };
  static constexpr size_t kNoVar = static_cast<size_t>(-1);

  TemplateSet* set_;
  const FuncTable& funcs_;
  std::string_view set_name_;
  Lexer lex_;
  std::map<std::string_view, NodeList> trees_;
  std::string error_;
  bool failed_ = false;
  int nesting_ = 0;          // open blocks
  uint32_t field_keys_ = 0;  // FieldName ids given so far

  std::deque<TreeCtx> contexts_;  // innermost last
  std::vector<ListFrame> lists_;
  std::vector<const Node*> items_;
  std::vector<Var> vars_;                                // visible ones, innermost last
  std::unordered_map<std::string_view, size_t> latest_;  // name -> its last entry in vars_
  std::vector<PipeFrame> pipes_;
  std::vector<uint32_t> decl_;
  int pending_line_ = 0;  // the line the next instruction sets
};

}  // namespace planwarden::tmpl
