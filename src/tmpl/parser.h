// The recursive-descent parser behind Parse (module-private).
//
// Each template being parsed (the main text, every define and block body)
// has a context of its own: a three-token look-ahead buffer, the visible
// variables, the line of the current action and the range depth. All share
// one lexer. Errors stop everything: the first one is kept and every step
// returns at once afterwards. An error's line is that of the last token the
// erring context read from the lexer.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tmpl/ast.h"
#include "tmpl/func.h"
#include "tmpl/lex.h"
#include "tmpl/parse.h"

namespace planwarden::tmpl {

struct TreeCtx {
  std::string_view name;
  Item token[3];
  int peek_count = 0;
  std::vector<std::string_view> vars;  // visible variables, innermost last
  std::unordered_map<std::string_view, int> var_count;
  int action_line = 0;  // line of the "{{" of the action being parsed, 0 if none
  int range_depth = 0;
  int stack_depth = 0;  // nested parentheses
  NodeList root;
};

// What an item of a list turned out to be.
struct Step {
  enum What { kNode, kEnd, kElse } what = kNode;
  const Node* node = nullptr;
};

class Parser {
 public:
  Parser(TemplateSet* set, const FuncTable& funcs, int max_nesting);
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
  void startParse(TreeCtx& t, std::string_view name);
  void parse(TreeCtx& t);
  void parseDefinition(TreeCtx& t);
  void add(TreeCtx& t);
  bool itemList(TreeCtx& t, NodeList* list, Step* end);
  Step textOrAction(TreeCtx& t);
  Step action(TreeCtx& t);
  bool enterNesting(TreeCtx& t);

  // Control actions (parser_control.cpp).
  const Node* breakOrContinue(TreeCtx& t, NodeKind kind);
  const Node* parseControl(TreeCtx& t, NodeKind kind, std::string_view context);
  Step elseControl(TreeCtx& t);
  Step endControl(TreeCtx& t);
  const Node* blockControl(TreeCtx& t);
  const Node* templateControl(TreeCtx& t);
  bool parseTemplateName(TreeCtx& t, const Item& token, std::string_view context,
                         std::string_view* name);

  // Pipelines (parser_pipe.cpp).
  const Pipeline* pipeline(TreeCtx& t, std::string_view context, ItemType end);
  void checkPipeline(TreeCtx& t, const std::vector<const Command*>& cmds, std::string_view context);
  const Command* command(TreeCtx& t);
  const Arg* operand(TreeCtx& t);
  const Arg* term(TreeCtx& t);
  const Arg* number(TreeCtx& t, const Item& token);
  const Arg* useVar(TreeCtx& t, const Item& token);
  bool hasFunction(std::string_view name, const Function** f) const;
  void declare(TreeCtx& t, std::string_view name);
  void popVars(TreeCtx& t, size_t n);

  // Allocation in the set's pool.
  template <typename T>
  T* make() {
    void* p = set_->pool()->allocate(sizeof(T), alignof(T));
    return new (p) T{};
  }
  template <typename T>
  std::span<const T> copy(const std::vector<T>& v) {
    if (v.empty()) return {};
    T* p = static_cast<T*>(set_->pool()->allocate(sizeof(T) * v.size(), alignof(T)));
    for (size_t i = 0; i < v.size(); ++i) new (p + i) T(v[i]);
    return {p, v.size()};
  }
  std::string_view keep(std::string_view s);  // a copy in the constant arena

  TemplateSet* set_;
  const FuncTable& funcs_;
  std::string_view set_name_;
  Lexer lex_;
  std::map<std::string_view, NodeList> trees_;
  std::string error_;
  bool failed_ = false;
  int nesting_ = 0;
  int max_nesting_;
};

}  // namespace planwarden::tmpl
