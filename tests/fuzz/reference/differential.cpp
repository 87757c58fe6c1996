/*
 * Checks that the engine's template parser and executor behave exactly like the reference copy in
 * tmpl_ref. Compare parses one text with both and stops at the first mismatch in parse success or
 * parse error message. When both parse, it runs each tree against every document from documents(),
 * with equal limits from limits(). An empty string means every parse and every run agreed.
 */
#include "differential.h"

#include <vector>

#include "evaluator/functions.h"
#include "parser/json.h"
#include "tmpl/exec.h"
#include "tmpl/parse.h"
#include "tmpl_ref/exec.h"
#include "tmpl_ref/parse.h"

namespace planwarden::differential {
namespace {

// The documents are parsed once, on first use, and never freed, so the returned reference stays
// valid until the program exits. They cover nested objects, null, empty containers, a plan with
// resource changes, a top-level array and a top-level string. Each literal must be valid JSON,
// since its parse result is dereferenced directly.
const std::vector<parser::DocumentPtr>& documents() {
  static const auto* docs = [] {
    auto* d = new std::vector<parser::DocumentPtr>;
    for (const char* json : {
             R"({"a":{"b":"deep","n":3},"s":"text","n":1e6,"z":null,"l":["x",2.5,null,true],)"
             R"("e":[],"o":{},"f":false,"t":true,"tags":{"Owner":"me","env":""}})",
             R"({"resource_changes":[{"address":"aws_s3_bucket.b","type":"aws_s3_bucket",)"
             R"("mode":"managed","change":{"actions":["create"],"after":{"acl":"public-read",)"
             R"("tags":{"Owner":"x"}},"after_unknown":{}}},{"address":"aws_instance.i",)"
             R"("type":"aws_instance","change":{"actions":["delete"],"after":null}}]})",
             R"([1,"two",{"three":3},[4]])",
             R"("just text")",
         }) {
      d->push_back(*parser::ParseJSONBytes(json));
    }
    return d;
  }();
  return *docs;
}

// Both engines get the same bounds, so a run that hits a limit must fail the same way in each:
// 20000 steps, 1 MiB of output and of results, 16 MiB of arena.
template <typename Options>
Options limits() {
  Options o;
  o.step_limit = 20000;
  o.output_limit = 1 << 20;
  o.result_limit = 1 << 20;
  o.arena_limit = 16 << 20;
  return o;
}

}  // namespace

std::string Compare(std::string_view text) {
  const tmpl::FuncTable& funcs = evaluator::FunctionTable();
  // Both parses use the same name and function table, so their error messages can be compared as
  // text.
  auto mine = tmpl::Parse("t", text, funcs);
  auto ref = tmpl_ref::Parse("t", text, funcs);
  if (mine.has_value() != ref.has_value()) {
    return "parse: " + (mine ? std::string("ok") : mine.error().message()) + " vs reference " +
           (ref ? std::string("ok") : ref.error().message());
  }
  // Both parses failed: they agree only if the messages match byte for byte.
  if (!mine) {
    if (mine.error().message() == ref.error().message()) return "";
    return "parse error: " + mine.error().message() + " vs reference " + ref.error().message();
  }
  for (const parser::DocumentPtr& doc : documents()) {
    std::string out_mine, out_ref;
    auto r_mine = tmpl::Execute(**mine, doc->Root(), out_mine, limits<tmpl::ExecOptions>());
    auto r_ref = tmpl_ref::Execute(**ref, doc->Root(), out_ref, limits<tmpl_ref::ExecOptions>());
    const std::string e_mine = r_mine ? "" : r_mine.error().message();
    const std::string e_ref = r_ref ? "" : r_ref.error().message();
    // Errors are compared first; an empty string stands for success, so a run that succeeds in one
    // engine and fails in the other differs here.
    if (e_mine != e_ref) return "error: \"" + e_mine + "\" vs reference \"" + e_ref + "\"";
    // Past the error check both runs succeeded or both failed, and output is compared only for
    // successes.
    if (r_mine && out_mine != out_ref) {
      return "output: \"" + out_mine + "\" vs reference \"" + out_ref + "\"";
    }
  }
  return "";
}

}  // namespace planwarden::differential
