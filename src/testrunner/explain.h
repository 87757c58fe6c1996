// Why a rule's condition printed what it printed on one document: the
// condition runs again with a tracer (tmpl::Tracer) and a field watch, and
// what they heard becomes a few readable lines. Of a range only the
// elements whose body printed are shown, each with its place in the
// document (.resource_changes[17]) and its address when it has one; the
// rest are counted. Positions are where the condition is written: the
// policy file's line and column through `locate`, else the template's own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "policy/policy.h"
#include "policy/positions.h"
#include "value/value.h"

namespace planwarden::testrunner {

struct ExplainLine {
  int depth = 0;       // nesting under range elements
  bool brief = false;  // part of the short form (no calls, no element bodies)
  std::string text;
};

struct Explanation {
  std::string printed;  // what the condition printed, cut to a readable size
  std::vector<ExplainLine> lines;
  size_t dropped = 0;  // lines past the bound, not kept
};

// Where a line and column of the condition is written.
using LocateInCondition = std::function<policy::FilePosition(int line, int column)>;

// The trace of `rule`'s condition on `root`, at most `max_lines` lines.
Explanation ExplainCondition(const policy::Rule& rule, value::Value root, size_t max_lines,
                             const LocateInCondition& locate = nullptr);

// The detail lines of a failure block for it: `brief` keeps a few lines
// and points to --explain for the rest.
std::vector<std::string> ExplainDetails(const std::string& rule, const Explanation& e, bool brief);

}  // namespace planwarden::testrunner
