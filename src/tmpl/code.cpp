#include "tmpl/code.h"

#include "fmt/fmt.h"
#include "text/number.h"
#include "text/quote.h"
#include "tmpl/parse.h"

namespace planwarden::tmpl {
namespace {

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
