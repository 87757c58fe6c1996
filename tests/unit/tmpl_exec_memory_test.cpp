// Memory follows what an execution keeps: what an element of a range or a
// statement made and nothing kept is given back, and what a variable kept
// stays intact however much is made and given back after it.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace planwarden::tmpl
