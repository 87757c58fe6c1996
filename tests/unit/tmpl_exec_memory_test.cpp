// Memory follows what an execution keeps: what an element of a range or a
// statement made and nothing kept is given back, and what a variable kept
// stays intact however much is made and given back after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tmpl/exec.h"
#include "tmpl/parse.h"
#include "value/arena.h"

namespace planwarden::tmpl {
namespace {

std::string run(std::string_view text, size_t arena_limit) {
  static const FuncTable none;
  auto set = Parse("t", text, none);
  EXPECT_TRUE(set) << text;
  if (!set) return "";
  std::string out;
  ExecOptions opts;
  opts.arena_limit = arena_limit;
  auto r = Execute(**set, value::Value::Nothing(), out, opts);
  return r ? out : r.error().message();
}

constexpr size_t kSmall = size_t{256} << 10;

// Each makes far more temporaries than the arena holds (about 10 MB against
// 256 KB), so it passes only when they are given back.
TEST(TmplExecMemory, TemporariesAreGivenBack) {
  const struct {
    const char* name;
    std::string tmpl;
    std::string want;
  } cases[] = {
      {"in an if of a range",
       "{{$p := \"pppppppppppppppppppppppppppppppppppppppppppppppppp\"}}"
       "{{range 100000}}{{if eq (printf \"%s[%d]\" $p .) \"none\"}}x{{end}}{{end}}done",
       "done"},
      {"printed in a range", "{{range 100000}}{{printf \"%0100d\" 7 | len}}{{end}}",
       [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "100";
         return s;
       }()},
      {"in a nested range",
       "{{range 300}}{{range 300}}{{if eq (printf \"%0100d\" .) \"\"}}{{end}}{{end}}{{end}}ok",
       "ok"},
      {"in a with in a range", "{{range 100000}}{{with printf \"%0100d\" .}}{{end}}{{end}}ok",
       "ok"},
      {"a variable declared in the body",
       "{{range 100000}}{{$t := printf \"%0100d\" .}}{{if eq $t \"\"}}{{end}}{{end}}ok", "ok"},
      {"an outer variable given small values",
       "{{$n := 0}}{{range $i := 100000}}{{$n = $i}}{{$t := printf \"%0100d\" .}}{{end}}{{$n}}",
       "99999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.tmpl, kSmall), c.want);
  }
}

// Values that outlive the element or statement that made them: each would
// print what was made after it, in the memory given back, if it were not kept.
TEST(TmplExecMemory, WhatIsKeptStaysIntact) {
  const struct {
    const char* name;
    const char* tmpl;
    const char* want;
  } cases[] = {
      {"an outer variable set in an if",
       "{{$keep := \"\"}}{{range 5}}{{if eq . 1}}{{$keep = printf \"kept-%d\" .}}{{end}}"
       "{{$junk := printf \"junk-%d-xxxxxxxxxxxxxxxxxxxxxx\" .}}{{end}}{{$keep}}",
       "kept-1"},
      {"a variable of the outer body, set by an inner range",
       "{{range 3}}{{$acc := \"\"}}{{range 3}}{{if eq . 0}}{{$acc = printf \"first-%d\" .}}{{end}}"
       "{{$junk := printf \"junk-%d-xxxxxxxxxxxx\" .}}{{end}}{{$acc}};{{end}}",
       "first-0;first-0;first-0;"},
      {"a declaration in a printed pipeline",
       "{{print ($x := printf \"%s\" \"kept\")}}{{printf \"junk-xxxxxxxxxxxxxxxxxxxx\"}}{{$x}}",
       "keptjunk-xxxxxxxxxxxxxxxxxxxxkept"},
      {"an if's declared variable",
       "{{if $x := printf \"kept\"}}{{printf \"junk-xxxxxxxxxxxxxxxxxx\"}}{{$x}}{{end}}",
       "junk-xxxxxxxxxxxxxxxxxxkept"},
      {"a with's dot", "{{with printf \"kept\"}}{{printf \"junk-xxxxxxxxxxxxxxx\"}}{{.}}{{end}}",
       "junk-xxxxxxxxxxxxxxxkept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.tmpl, 0), c.want);
  }
}

// What a variable keeps still counts: keeping it all passes the limit.
TEST(TmplExecMemory, WhatIsKeptCountsAgainstTheLimit) {
  EXPECT_EQ(run("{{$s := \"\"}}{{range 100000}}{{$s = printf \"%s%d\" $s 1}}{{end}}", kSmall),
            "template: t:1: executing \"t\": error calling printf: out of memory for values");
}

// Values that keep growing over a range, kept in outer variables, and the
// shapes that may hold them: lists and objects of document values and of
// texts made in the element, with junk made beside them so that what the
// elements made is moved down and given back many times over.

using Args = std::span<const value::Value>;
using value::Value;

// list, dict and append (a new list: the old one's items, then the others).
const FuncTable& collectionFuncs() {
  static const FuncTable t({
      {"list",
       {ParamKind::kAny},
       true,
       false,
       [](CallContext& c, Args a) -> FuncResult { return c.arena().List(a); }},
      {"dict",
       {ParamKind::kAny},
       true,
       false,
       [](CallContext& c, Args a) -> FuncResult {
         std::vector<value::Member> m;
         for (size_t i = 0; i + 1 < a.size(); i += 2) m.push_back({a[i], a[i + 1]});
         return c.arena().Object(m);
       }},
      {"append",
       {ParamKind::kList, ParamKind::kAny},
       true,
       false,
       [](CallContext& c, Args a) -> FuncResult {
         std::vector<Value> items(a[0].Items().begin(), a[0].Items().end());
         items.insert(items.end(), a.begin() + 1, a.end());
         return c.arena().List(items);
       }},
  });
  return t;
}

constexpr int kItems = 3000;

std::string address(int i) { return "aws_instance.web_" + std::to_string(i); }

// {"items": [{"address": "aws_instance.web_0"}, ...]}, made once, in an
// arena of its own, as a document is.
Value items() {
  static value::Arena* arena = new value::Arena();
  static const Value doc = [] {
    std::vector<Value> list;
    for (int i = 0; i < kItems; ++i) {
      value::Member m[] = {{arena->Text("address"), arena->Text(address(i))}};
      list.push_back(arena->Object(m));
    }
    value::Member top[] = {{arena->Text("items"), arena->List(list)}};
    return arena->Object(top);
  }();
  return doc;
}

// The most bytes the execution's values held (told before each growth).
class PeakWatch final : public MemoryWatch {
 public:
  void Using(size_t bytes) override { peak = std::max(peak, bytes); }
  size_t peak = 0;
};

struct Outcome {
  std::string out;
  size_t peak = 0;
};

Outcome runOnItems(std::string_view text) {
  auto set = Parse("t", text, collectionFuncs());
  EXPECT_TRUE(set) << text;
  if (!set) return {};
  Outcome o;
  PeakWatch watch;
  ExecOptions opts;
  opts.memory = &watch;
  auto r = Execute(**set, items(), o.out, opts);
  if (!r) o.out = r.error().message();
  o.peak = watch.peak;
  return o;
}

// Every address, each after `sep`, for `n` items.
std::string addresses(std::string_view sep, int n = kItems) {
  std::string s;
  for (int i = 0; i < n; ++i) s.append(sep).append(address(i));
  return s;
}

// The collecting idiom and its relatives hold what they keep and a few
// times that, not what every element made: keeping every element's copy
// of the growing value would take hundreds of times the result.
TEST(TmplExecMemory, CollectingHoldsWhatItKeeps) {
  const std::string junk = "{{$junk := printf \"%01000d\" 0}}";
  const struct {
    const char* name;
    std::string tmpl;
    std::string want;
    size_t kept;  // about the bytes the final values hold
  } cases[] = {
      {"a text",
       "{{$bad := \"\"}}{{range .items}}{{$bad = printf \"%s %s\" $bad .address}}{{end}}{{$bad}}",
       addresses(" "), addresses(" ").size()},
      {"a list of document texts",
       "{{$l := list}}{{range .items}}{{$l = append $l .address}}" + junk +
           "{{end}}{{len $l}} {{index $l 2999}}",
       std::string("3000 ").append(address(2999)), 8 * kItems},
      {"a list of new texts",
       "{{$l := list}}{{range .items}}{{$l = append $l (printf \"<%s>\" .address)}}" + junk +
           "{{end}}{{range $l}}{{.}}{{end}}",
       [] {
         std::string s;
         for (int i = 0; i < kItems; ++i) s.append("<").append(address(i)).append(">");
         return s;
       }(),
       8 * kItems + addresses("<>").size()},
      {"a list of itself, twice, shared",
       "{{$p := list}}{{range 24}}{{$p = list $p $p}}{{$junk := printf \"%04000d\" 0}}{{end}}"
       "{{len $p}}",
       "2", 24 * 24},
      {"two levels of outer variables",
       "{{$all := \"\"}}{{range $i := 10}}{{$mine := \"\"}}{{range $.items}}"
       "{{$mine = printf \"%s %s\" $mine .address}}{{end}}"
       "{{$all = printf \"%s%d\" $all (len $mine)}}{{end}}{{$all}}",
       [] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += std::to_string(addresses(" ").size());
         return s;
       }(),
       addresses(" ").size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = runOnItems(c.tmpl);
    EXPECT_EQ(o.out, c.want);
    EXPECT_LE(o.peak, 8 * c.kept + (size_t{256} << 10));
  }
}

// The exact output of shapes that outlive many moves: the document values
// they hold stay the document's, the texts made beside them stay intact.
TEST(TmplExecMemory, KeptShapesSurviveTheirMoves) {
  const std::string junk = "{{$junk := printf \"%01000d\" 0}}";
  const struct {
    const char* name;
    std::string tmpl;
    std::string want;
  } cases[] = {
      {"objects of document values and new texts",
       "{{$l := list}}{{range $i, $e := .items}}"
       "{{$l = append $l (dict \"item\" $e \"label\" (printf \"#%d\" $i) \"pair\" (list $e.address "
       "(printf \"%s!\" $e.address)))}}" +
           junk + "{{end}}{{range $l}}{{.label}}={{.item.address}},{{index .pair 1}};{{end}}",
       [] {
         std::string s;
         for (int i = 0; i < kItems; ++i) {
           s.append("#").append(std::to_string(i)).append("=").append(address(i));
           s.append(",").append(address(i)).append("!;");
         }
         return s;
       }()},
      {"an object whose keys are new texts",
       "{{$d := dict}}{{range $i, $e := .items}}{{$d = dict (printf \"k%d\" $i) $e \"last\" $d}}" +
           junk +
           "{{end}}{{range $k, $v := $d}}{{$k}} {{end}}{{$d.k2999.address}} "
           "{{$d.last.last.k2997.address}}",
       std::string("k2999 last ").append(address(2999)).append(" ").append(address(2997))},
      {"a nested range assigning to the outer body and beyond",
       "{{$s := \"\"}}{{range $i := 20}}{{$t := \"\"}}{{range $.items}}{{$t = .address}}"
       "{{$s = printf \"%s.\" $s}}" +
           junk + "{{end}}{{$s = printf \"%s%d%s\" $s $i $t}}{{end}}{{len $s}}",
       [] {
         std::string s;
         for (int i = 0; i < 20; ++i) {
           s.append(kItems, '.').append(std::to_string(i)).append(address(kItems - 1));
         }
         return std::to_string(s.size());
       }()},
      {"break and continue",
       "{{$s := \"\"}}{{range $i, $e := .items}}{{if lt $i 5}}{{continue}}{{end}}" + junk +
           "{{$s = printf \"%s,%d\" $s $i}}"
           "{{if eq $i 2500}}{{$s = printf \"%s|%s\" $s $e.address}}{{break}}{{end}}{{end}}"
           "{{$after := printf \"%01000d\" 1}}{{$s}}",
       [] {
         std::string s;
         for (int i = 5; i <= 2500; ++i) s.append(",").append(std::to_string(i));
         return s.append("|").append(address(2500));
       }()},
      {"with and if in the body",
       "{{$s := \"\"}}{{range $i, $e := .items}}{{with $w := printf \"w%d\" $i}}" + junk +
           "{{if eq $i 7 1234}}{{$s = printf \"%s%s%s\" $s $w "
           "$e.address}}{{end}}{{end}}{{end}}{{$s}}",
       std::string("w7").append(address(7)).append("w1234").append(address(1234))},
      {"a template's own variables",
       "{{define \"count\"}}{{$s := \"\"}}{{range $.items}}{{$s = printf \"%s+\" $s}}{{end}}"
       "{{len $s}}{{end}}"
       "{{$s := \"outer\"}}{{range $i := 3}}{{template \"count\" $}}{{$s = printf \"%s%d\" $s "
       "$i}}" +
           junk + "{{end}}{{$s}}",
       "300030003000outer012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runOnItems(c.tmpl).out, c.want);
  }
}

}  // namespace
}  // namespace planwarden::tmpl
