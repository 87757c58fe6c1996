#include "tmpl/parse.h"

#include <algorithm>
#include <new>

#include "sync/sync.h"
#include "tmpl/parser.h"
#include "tmpl/strcat.h"

namespace planwarden::tmpl {
namespace {

// The parser recurses once per nested block or parenthesis. Texts that
// cannot nest deeply parse on the caller's stack; others on a thread whose
// stack fits the deepest nesting the text could hold.
// Measured: about 0.8 KB per level (1.6 KB under AddressSanitizer with
// clang, 6.6 KB per parenthesis with g++ 12, more with optimization on).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kBytesPerLevel = 16 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kBytesPerLevel = 4 * 1024;
#else
constexpr size_t kBytesPerLevel = 2 * 1024;
#endif
#else
constexpr size_t kBytesPerLevel = 2 * 1024;
#endif
constexpr int kInlineNesting = 128;
constexpr size_t kStackBase = 1 << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kMaxStack = size_t{4} << 30;  // reserved, touched only as deep as used
#else
constexpr size_t kMaxStack = size_t{1} << 30;
#endif

// An upper bound of the nesting depth: every level starts with "{{" or "(".
size_t nestingBound(std::string_view text) {
  size_t n = static_cast<size_t>(std::count(text.begin(), text.end(), '('));
  for (size_t i = text.find("{{"); i != std::string_view::npos; i = text.find("{{", i + 2)) ++n;
  return n;
}

}  // namespace

TemplateSet::TemplateSet(std::string_view name, std::string_view text)
    : name_(name), source_(text) {}

const Tree* TemplateSet::Find(std::string_view name) const {
  auto it = std::lower_bound(trees_.begin(), trees_.end(), name,
                             [](const Tree& t, std::string_view n) { return t.name < n; });
  if (it == trees_.end() || it->name != name) return nullptr;
  return &*it;
}

void TemplateSet::SetTrees(std::vector<Tree> trees) {
  trees_ = std::move(trees);
  std::sort(trees_.begin(), trees_.end(),
            [](const Tree& a, const Tree& b) { return a.name < b.name; });
}

types::Result<TemplateSetPtr> Parse(std::string_view set_name, std::string_view text,
                                    const FuncTable& funcs) {
  std::string error;
  try {
    auto set = std::make_shared<TemplateSet>(set_name, text);
    bool ok = false;
    auto run = [&](int max_nesting) {
      try {
        Parser p(set.get(), funcs, max_nesting);
        ok = p.Run();
        if (!ok) error = p.error();
      } catch (const std::bad_alloc&) {
        error = Cat({"template: ", set_name, ":1: out of memory"});
      }
    };
    size_t bound = nestingBound(text);
    if (bound <= kInlineNesting) {
      run(kInlineNesting);
    } else {
      size_t stack = std::min(kMaxStack, kStackBase + bound * kBytesPerLevel);
      int max_nesting = static_cast<int>((stack - kStackBase) / kBytesPerLevel);
      sync::Thread worker;
      if (worker.Start([&] { run(max_nesting); }, stack)) {
        worker.Join();
      } else {
        run(kInlineNesting);
      }
    }
    if (!ok) return types::Unexpected(types::MakeError(error));
    return TemplateSetPtr(std::move(set));
  } catch (const std::bad_alloc&) {
    return types::Unexpected(types::MakeError(Cat({"template: ", set_name, ":1: out of memory"})));
  }
}

std::string Dump(const TemplateSet& set) {
  std::string out;
  for (const Tree& t : set.trees()) {
    if (!out.empty()) out += "; ";
    out += t.name;
    out += ": ";
    out += DumpList(t.root);
  }
  return out;
}

}  // namespace planwarden::tmpl
