// Every built-in lint rule on one policy rule made from the input: the
// fields are split at NUL bytes (name, description, condition, deny message).
// No rule may crash or fail, and every issue must be well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "linter/linter.h"
#include "linter/rules_basic.h"
#include "linter/rules_bestpractice.h"
#include "linter/rules_performance.h"
#include "linter/rules_security.h"

namespace {

using namespace planwarden::linter;

const LinterRule* const kRules[] = {
    new BasicValidationRule(),  new TemplateSyntaxRule(),      new ConditionLengthRule(),
    new SecurityPatternRule(),  new TemplateInjectionRule(),   new HardcodedSecretsRule(),
    new RegexComplexityRule(),  new ConditionComplexityRule(), new DeprecatedFunctionRule(),
    new NamingConventionRule(), new DescriptionQualityRule(),
};

std::string_view nextField(std::string_view& rest) {
  size_t nul = rest.find('\0');
  std::string_view field = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  planwarden::policy::Rule rule;
  rule.Name = nextField(rest);
  rule.Description = nextField(rest);
  rule.Condition = nextField(rest);
  rule.DenyMessage = rest;
  const LinterConfig config = DefaultLinterConfig();
  for (const LinterRule* r : kRules) {
    CheckResult c = r->Check(rule, "pre_plan", config);
    if (c.err) std::abort();
    for (const Issue& i : c.issues) {
      const bool severity_ok =
          i.Severity == "error" || i.Severity == "warning" || i.Severity == "info";
      const bool name_ok = i.RuleName == rule.Name || i.RuleName == "Unnamed Rule";
      if (!severity_ok || !name_ok || i.Line != 0 || i.Message.empty()) std::abort();
    }
  }
  return 0;
}
