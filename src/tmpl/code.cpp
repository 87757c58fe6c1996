/*
 * Prints a pipeline's compiled code as one line, and checks that code by tracking stack depth.
 * DumpCode joins each instruction's text with "; ": the op and its operand, then suffixes from its
 * flags and conversion. CheckCode makes one forward pass, recording the depth each path brings to
 * every instruction.
 */
#include "tmpl/code.h"

#include <algorithm>
#include <vector>

#include "fmt/fmt.h"
#include "text/number.h"
#include "text/quote.h"
#include "tmpl/parse.h"
#include "tmpl/strcat.h"

namespace planwarden::tmpl {
namespace {

// Constants print as literals; kinds without a literal form fall to the default branch, which
// prints their type name, prefixed with "nil " for a nil list.
void appendConst(std::string& out, value::Value v) {
  switch (v.kind()) {
    case value::Kind::kText:
      text::AppendQuoted(out, v.AsText());
      return;
    case value::Kind::kNumber:
      out += text::FormatNumber(v.AsNumber());
      return;
    case value::Kind::kInteger:
      out += std::to_string(v.AsInteger());
      return;
    case value::Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      return;
    case value::Kind::kNothing:
      out += "nil";
      return;
    case value::Kind::kNoValue:
      out += "<no value>";
      return;
    case value::Kind::kObject:
      out += "{}";
      return;
    default:
      out += v.IsNilList() ? "nil " : "";
      out += fmt::TypeName(v.kind());
      return;
  }
}

// A kind with no required value kind prints as "interface {}".
std::string_view kindName(uint8_t k) {
  const std::optional<value::Kind> kind = RequiredKind(static_cast<ParamKind>(k));
  return kind ? fmt::TypeName(*kind) : "interface {}";
}

void appendInstr(std::string& out, const TemplateSet& set, const Pipeline& p, const Instr& in) {
  switch (in.op) {
    case Op::kDot:
      out += "dot";
      break;
    case Op::kConst:
      out += "const ";
      appendConst(out, in.constant());
      break;
    case Op::kVar:
      out += "var ";
      out += set.variable(in.var);
      break;
    case Op::kFieldDot:
      out += "dotkey ";
      out += in.key->name;
      break;
    case Op::kField:
      out += (in.flags & kChainStart) != 0 ? "chainkey " : "key ";
      out += in.key->name;
      break;
    case Op::kConvert:
      out += "convert";
      break;
    case Op::kCall:
      out += "call ";
      out += set.function(in.call.fn).name;
      out += ' ';
      out += std::to_string(in.call.count);
      break;
    case Op::kAndOr:
      // Targets count from the set's first instruction, so the jump prints relative to the
      // pipeline: with p.start 40 and target 43 this prints "or -> 3".
      out += (in.flags & kIsOr) != 0 ? "or -> " : "and -> ";
      out += std::to_string(in.target - p.start);
      break;
    case Op::kDeclare:
      out += "declare ";
      out += set.variable(in.var);
      break;
    case Op::kAssign:
      out += "assign ";
      out += set.variable(in.var);
      break;
    case Op::kFail:
      out += "fail ";
      text::AppendQuoted(out, set.message(in.message));
      break;
  }
  if ((in.flags & kPiped) != 0) out += " piped";
  if ((in.flags & kHasArgs) != 0) out += " with args";
  if (in.conv != kNoConv) {
    out += " as ";
    out += kindName(in.conv);
  }
}

}  // namespace

std::string DumpCode(const TemplateSet& set, const Pipeline& p) {
  std::string out;
  for (const Instr& in : set.code(p)) {
    if (!out.empty()) out += "; ";
    appendInstr(out, set, p, in);
  }
  return out;
}

}  // namespace planwarden::tmpl

namespace planwarden::tmpl {
namespace {

// How many values an instruction takes from the stack; it leaves one in
// their place (kAndOr and kFail aside, see CheckCode).
int64_t takes(const Instr& in) {
  // A piped value adds one: a call with count 2 and kPiped takes 3.
  const int64_t piped = (in.flags & kPiped) != 0 ? 1 : 0;
  switch (in.op) {
    case Op::kDot:
    case Op::kConst:
    case Op::kVar:
    case Op::kFieldDot:
    case Op::kFail:
      return 0;
    case Op::kCall:
      return static_cast<int64_t>(in.call.count) + piped;
    case Op::kAndOr:
      return 1 + piped;
    default:  // kField, kConvert, kDeclare, kAssign: the value on top
      return 1;
  }
}

}  // namespace

CodeCheck CheckCode(std::span<const Instr> code, uint32_t start) {
  const size_t n = code.size();
  // The depth on entry to each instruction (and to the end, at n); -1: no
  // path reaches it. Jumps go forward only, so one pass sees every path.
  std::vector<int64_t> depth(n + 1, -1);
  CodeCheck out;
  // reach keeps the first depth recorded for a place and sets an error when a later path arrives
  // with another; the loop stops once an error is set.
  auto reach = [&](size_t at, int64_t d, size_t from) {
    if (depth[at] < 0) {
      depth[at] = d;
    } else if (depth[at] != d) {
      out.error = Cat({"paths meet at ", std::to_string(at), " with ", std::to_string(depth[at]),
                       " and ", std::to_string(d), " values (from ", std::to_string(from), ")"});
    }
  };
  depth[0] = 0;
  int64_t most = 0;
  for (size_t i = 0; i < n && out.error.empty(); ++i) {
    const int64_t d = depth[i];
    if (d < 0) continue;  // nothing leads here
    const Instr& in = code[i];
    if (d < takes(in)) {
      out.error = Cat({"instruction ", std::to_string(i), " takes ", std::to_string(takes(in)),
                       " values of ", std::to_string(d)});
      break;
    }
    switch (in.op) {
      case Op::kFail:
        break;  // the path ends
      case Op::kAndOr: {
        const int64_t piped = (in.flags & kPiped) != 0 ? 1 : 0;
        // The relative target must lie after i and at most at n, the end: with start 10 and i 1,
        // target 11 (relative 1) is refused.
        if (in.target < start || in.target - start <= i || in.target - start > n) {
          out.error = Cat({"instruction ", std::to_string(i), " jumps to ",
                           std::to_string(static_cast<int64_t>(in.target) - start)});
          break;
        }
        // With d 3 and kPiped, both ways get depth 2; without kPiped and with d 2, the jump gets 2
        // and the fall-through 1.
        reach(in.target - start, d - piped, i);  // it decides: its value stays
        reach(i + 1, d - 1, i);                  // it does not: dropped
        break;
      }
      default: {
        // A call of count 2 entered at depth 4 leaves 3; most grows only here, since an and/or
        // never raises the depth.
        const int64_t after = d - takes(in) + 1;
        most = std::max(most, after);
        reach(i + 1, after, i);
      }
    }
  }
  // The value is the top one (a field chain given a piped value leaves that
  // value below it, unused).
  if (out.error.empty() && depth[n] == 0) {
    out.error = "the end is reached with no value";
  }
  out.most = static_cast<uint32_t>(most);
  return out;
}

}  // namespace planwarden::tmpl
