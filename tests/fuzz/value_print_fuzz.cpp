// Builds nested lists and objects from the input bytes, some sharing parts,
// and prints them: no crash, and the printed form stops at a limit to the
// byte (a form of exactly the limit fits, one byte less does not).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "value/arena.h"
#include "value/print.h"

using namespace planwarden::value;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Arena arena;
  std::vector<Value> stack;
  auto top = [&] { return stack.empty() ? Value::Nothing() : stack.back(); };
  for (size_t i = 0; i < size; ++i) {
    switch (data[i] % 7) {
      case 0:
        stack.push_back(Value::Number(static_cast<double>(data[i]) / 3.0));
        break;
      case 1:
        stack.push_back(arena.Text(std::string(data[i] % 5, 'x')));
        break;
      case 2:
        stack.push_back(arena.Integer(static_cast<int64_t>(data[i]) << 50));
        break;
      case 3: {
        Value one[1] = {top()};
        stack.push_back(arena.List(one));
        break;
      }
      case 4: {
        std::vector<Member> m;
        for (size_t k = 0; k < stack.size() && k < 4; ++k) {
          m.push_back({arena.Text(std::string(1, static_cast<char>('a' + k % 2))), stack[k]});
        }
        stack.push_back(arena.Object(m));
        break;
      }
      case 5: {
        // Twice the same part: printed forms grow twice as fast as values.
        Value two[2] = {top(), top()};
        stack.push_back(arena.List(two));
        break;
      }
      default:
        stack.push_back(Value::NoValue());
        break;
    }
  }
  constexpr size_t kLimit = size_t{1} << 16;
  for (Value v : stack) {
    std::string out;
    const bool fits = AppendPrinted(out, v, kLimit);
    if (out.size() > kLimit) std::abort();
    if (!fits) continue;
    std::string exact, less;
    if (!AppendPrinted(exact, v, out.size()) || exact != out) std::abort();
    if (!out.empty() && (AppendPrinted(less, v, out.size() - 1) || less.size() >= out.size())) {
      std::abort();
    }
  }
  return 0;
}
