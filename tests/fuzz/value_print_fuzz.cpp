// Builds nested lists and objects from the input bytes and prints them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "value/arena.h"
#include "value/print.h"

using namespace planwarden::value;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Arena arena;
  std::vector<Value> stack;
  for (size_t i = 0; i < size; ++i) {
    switch (data[i] % 6) {
      case 0: stack.push_back(Value::Number(static_cast<double>(data[i]) / 3.0)); break;
      case 1: stack.push_back(arena.Text(std::string(data[i] % 5, 'x'))); break;
      case 2: stack.push_back(arena.Integer(static_cast<int64_t>(data[i]) << 50)); break;
      case 3: {
        Value one[1] = {stack.empty() ? Value::Nothing() : stack.back()};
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
      default: stack.push_back(Value::NoValue()); break;
    }
  }
  std::string out;
  for (Value v : stack) AppendPrinted(out, v);
  return 0;
}
