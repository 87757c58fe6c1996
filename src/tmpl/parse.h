// Template sets: the result of parsing one text of the condition language.
//
//   auto set = tmpl::Parse("deny_public", text, funcs);
//   if (!set) ... set.error().message() is "template: deny_public:3: ..."
//
// A set maps template names to trees: the main template under the set's
// name, and one tree per "define" and "block". It owns its trees, a copy of
// the source and the constants (text literals, number values). The function
// table passed to Parse is referenced, not copied: it must outlive every
// execution of the set. A set is immutable; share it freely across threads.
#pragma once

#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tmpl/ast.h"
#include "tmpl/code.h"
#include "tmpl/func.h"
#include "types/result.h"
#include "value/arena.h"

namespace planwarden::tmpl {

struct Tree {
  std::string_view name;
  NodeList root;
};

class TemplateSet {
 public:
  explicit TemplateSet(std::string_view name, std::string_view text);
  TemplateSet(const TemplateSet&) = delete;
  TemplateSet& operator=(const TemplateSet&) = delete;

  std::string_view name() const { return name_; }
  // The tree of that name, or nullptr.
  const Tree* Find(std::string_view name) const;
  // The tree executed first: the one stored under the set's name (a
  // definition of that name replaces an empty main text).
  const Tree& Main() const { return *Find(name_); }
  // All trees, in name order.
  std::span<const Tree> trees() const { return trees_; }
  // How many field keys the text holds: their ids run from 0 to this.
  uint32_t FieldKeyCount() const { return field_keys_; }

  // The compiled code of all its pipelines (code.h) and what instructions
  // refer to by number.
  const Instr* code() const { return code_.data(); }
  std::span<const Instr> code(const Pipeline& p) const { return {code_.data() + p.start, p.count}; }
  const Function& function(uint32_t i) const { return *functions_[i]; }
  std::string_view message(uint32_t i) const { return messages_[i]; }
  std::string_view variable(uint32_t id) const { return variables_[id]; }

  // Building (parser only).
  std::string_view source() const { return source_; }
  std::pmr::memory_resource* pool() { return &pool_; }
  value::Arena& constants() { return constants_; }
  void SetTrees(std::vector<Tree> trees);
  void SetFieldKeyCount(uint32_t n) { field_keys_ = n; }
  std::vector<Instr>& mutable_code() { return code_; }
  uint32_t AddFunction(const Function* f);
  uint32_t AddMessage(std::string message);
  uint32_t VariableId(std::string_view name);

 private:
  std::string name_;
  std::string source_;
  std::pmr::monotonic_buffer_resource pool_;
  value::Arena constants_;
  std::vector<Tree> trees_;  // sorted by name
  uint32_t field_keys_ = 0;
  std::vector<Instr> code_;
  std::vector<const Function*> functions_;
  std::vector<std::string> messages_;
  std::vector<std::string_view> variables_;  // by id
  std::unordered_map<std::string_view, uint32_t> variable_ids_;
};

using TemplateSetPtr = std::shared_ptr<const TemplateSet>;

// How deep the language nests: blocks (if, with, range, define and block; a
// chain of "else if" or "else with" counts once) and parentheses within one
// action. Past them a parse fails with "max nesting depth exceeded" or "max
// expression depth exceeded". Conditions people write nest a few levels; the
// limits bound what a generated or hostile text costs. The parser keeps its
// levels on the heap, under 300 bytes each besides the tree, so a text at
// the limits parses on any thread's stack in about 50 MB.
inline constexpr int kMaxNesting = 100000;
inline constexpr int kMaxParenDepth = 10000;

// Parses `text` into a set whose main template is named `set_name`. Function
// names must be in `funcs` or among the built-ins. The error's message() is
// "template: NAME:LINE: MESSAGE".
types::Result<TemplateSetPtr> Parse(std::string_view set_name, std::string_view text,
                                    const FuncTable& funcs);

// The whole set on one line: "name: nodes" per tree, in name order,
// separated by "; ".
std::string Dump(const TemplateSet& set);

}  // namespace planwarden::tmpl
