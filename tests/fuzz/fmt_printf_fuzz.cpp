// printf with a format from the input (policy authors write formats) and a
// few arguments of every kind. The input is "<format>\0<argument picks>":
// each pick byte chooses an argument. No crash; the output never passes the
// limit, fits a limit of exactly its size but no smaller one, and the same
// call gives the same output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fmt/fmt.h"
#include "value/arena.h"

using namespace planwarden;
using value::Value;

namespace {

constexpr size_t kMaxArgs = 12;
constexpr size_t kLimit = size_t{1} << 20;

std::vector<Value> pool(value::Arena& a) {
  std::vector<Value> texts = {a.Text("a"), a.Text("\xC3\xA9\n")};
  std::vector<Value> mixed = {a.Integer(-3), Value::Number(0.5), Value::Nothing(), a.Text("x")};
  std::vector<value::Member> members = {{a.Text("k"), a.Integer(1)},
                                        {a.Text("\x01"), Value::Bool(true)}};
  std::vector<Value> nested = {a.List(mixed), a.Object(members)};
  return {
      a.Integer(42),
      a.Integer(std::numeric_limits<int64_t>::min()),
      a.Integer(0x1F600),
      Value::Number(-0.0),
      Value::Number(1e300),
      Value::Number(std::numeric_limits<double>::quiet_NaN()),
      Value::Number(-std::numeric_limits<double>::infinity()),
      Value::Number(5e-324),
      a.Text(""),
      a.Text("h\xFFi\"\\"),
      Value::Bool(false),
      Value::Nothing(),
      Value::NoValue(),
      a.TextList(texts),
      a.List(nested),
      a.Object(members),
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t nul = in.find('\0');
  std::string_view format = in.substr(0, nul);
  std::string_view picks = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);

  value::Arena arena;
  const std::vector<Value> choices = pool(arena);
  std::vector<Value> args;
  for (unsigned char p : picks.substr(0, kMaxArgs)) args.push_back(choices[p % choices.size()]);

  std::string out, again;
  const bool fits = fmt::AppendPrintf(out, format, args, kLimit);
  if (out.size() > kLimit) std::abort();
  const bool fits_again = fmt::AppendPrintf(again, format, args, kLimit);
  if (fits != fits_again || (fits && out != again)) std::abort();
  if (fits && !out.empty()) {
    std::string exact, less;
    if (!fmt::AppendPrintf(exact, format, args, out.size()) || exact != out) std::abort();
    if (fmt::AppendPrintf(less, format, args, out.size() - 1) || less.size() >= out.size()) {
      std::abort();
    }
  }
  return 0;
}
