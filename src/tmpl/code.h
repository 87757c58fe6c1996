// Pipelines compiled to flat code, run by one loop over a value stack.
//
// The parser emits each pipeline as it reads it: operands push their values,
// a call takes its arguments from the top of the stack and leaves its result
// there, and a command's value is the next command's last argument (the
// piped value, which sits below that command's own arguments). A
// parenthesized pipeline is code in the middle of its parent's, leaving its
// value where the operand goes. What a pipeline leaves is its value.
//
// The instructions, with what each takes from the stack and leaves on it:
//
//   op           operand        takes             leaves      does
//   kDot         -              -                 dot         the dot
//   kConst       value          -                 v           a literal, already of its parameter's
//   kind kVar         variable       -                 $x          a variable (undefined at run
//   time: error) kFieldDot    key            -                 dot.key     a key of the dot (see
//   kField) kField       key            r                 r.key       a key of an object; no value
//   stays no
//                                                             value; nil and other kinds: error
//   kConvert     -              v                 v'          v converted to `conv`
//   kCall        function, n    [piped] a1..an    f(...)      calls f; the piped value goes last,
//                                                             converted to its parameter's kind
//   kAndOr       target         v                 v | -       and/or: v decides (false for and,
//                                                             true for or): it is the value, jump
//                                                             to target; else v is dropped
//   kDeclare     variable       v                 v           $x := v
//   kAssign      variable       v                 v           $x = v
//   kFail        message        -                 -           ends the execution with an error
//
// Every instruction may set the line that execution errors name (`line`, 0:
// the line stays as it was), as the places it comes from did. Instructions
// that produce a value convert it to the parameter kind `conv` (kNoConv:
// none), the conversion of an argument folded into its last instruction.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tmpl/ast.h"
#include "tmpl/func.h"
#include "value/value.h"

namespace planwarden::tmpl {

enum class Op : uint8_t {
  kDot,
  kConst,
  kVar,
  kFieldDot,
  kField,
  kConvert,
  kCall,
  kAndOr,
  kDeclare,
  kAssign,
  kFail,
};

inline constexpr uint8_t kNoConv = 0xFF;

// Flags of an instruction.
enum : uint8_t {
  kHasArgs = 1,     // kField, kFieldDot: the command gives it arguments (an error on objects)
  kPiped = 2,       // kCall, kAndOr: the call has a piped value below its arguments
  kIsOr = 4,        // kAndOr: or, not and
  kChainStart = 8,  // kField: the first key after a call or a parenthesized pipeline
};

struct Instr {
  Op op = Op::kDot;
  uint8_t conv = kNoConv;
  uint8_t flags = 0;
  Special special = Special::kNone;  // kCall
  int32_t line = 0;
  union {
    uint64_t bits = 0;     // kConst: the value's bits
    const FieldName* key;  // kField, kFieldDot
    struct {
      uint32_t fn;     // index in the set's functions
      uint32_t count;  // arguments taken, the piped one not counted
    } call;
    uint32_t target;   // kAndOr: index in the set's code
    uint32_t var;      // kVar, kDeclare, kAssign: the variable's id
    uint32_t message;  // kFail: index in the set's messages
  };

  Instr() = default;
  explicit Instr(Op o, uint8_t c = kNoConv) : op(o), conv(c) {}
  value::Value constant() const { return value::Value::FromBits(bits); }
};
static_assert(sizeof(Instr) == 16);

// A pipeline's code: count instructions from `start` in the set's code.
struct Pipeline {
  int line = 0;
  bool is_assign = false;          // "=" rather than ":="
  std::span<const uint32_t> decl;  // variables it declares or assigns (their ids)
  uint32_t start = 0, count = 0;
  uint32_t stack = 0;  // most values it holds on the stack at once
};

class TemplateSet;

// The code of a pipeline on one line: the instructions separated by spaces,
// each as `op operand`, with `:kind` for a conversion and `!` for a key
// looked up with arguments, for tests.
std::string DumpCode(const TemplateSet& set, const Pipeline& p);

// What the check of a pipeline's code found: the most values it holds on the
// stack at once on any path, or, when `error` is set, why the code is
// unsound (a jump out of it or backwards, a path that takes more values than
// it has, two paths that meet with different depths, an end without a
// value). Every path is followed: an and/or that decides jumps with its
// value, one that does not drops it, and a failing instruction ends its path
// (code after it runs only if a jump leads there).
struct CodeCheck {
  uint32_t most = 0;
  std::string error;
};
// `code` is the pipeline's code, whose first instruction is at `start` in
// the set's code (jump targets count from the set's first).
CodeCheck CheckCode(std::span<const Instr> code, uint32_t start);

}  // namespace planwarden::tmpl
