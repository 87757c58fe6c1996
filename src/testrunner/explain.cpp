#include "testrunner/explain.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <unordered_map>
#include <utility>

#include "testrunner/field_misses.h"
#include "text/quote.h"
#include "tmpl/exec.h"
#include "tmpl/strcat.h"
#include "value/print.h"

namespace planwarden::testrunner {

namespace {

using tmpl::Cat;
using value::Value;

constexpr size_t kValueBytes = 60;     // of a value shown in a line
constexpr size_t kPrintedBytes = 120;  // of what a condition or an element printed
constexpr size_t kSourceBytes = 40;    // of a pipeline's text
constexpr size_t kScopeLines = 400;    // kept while one element runs
constexpr auto kTraceTime = std::chrono::seconds(10);

// At most `n` bytes of `s`, not inside a character, "..." where cut.
std::string cut(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n)) + "...";
}

// A value as a line shows it: texts quoted, anything else printed, both cut.
std::string shown(Value v) {
  if (v.IsText()) return text::Quote(cut(v.AsText(), kValueBytes));
  std::string out;
  const bool whole = value::AppendPrinted(out, v, kValueBytes + 1);
  if (whole && out.size() <= kValueBytes) return out;
  return cut(out, kValueBytes);
}

// The line and column of a byte offset of the source, columns in characters.
std::pair<int, int> position(std::string_view source, size_t pos) {
  int line = 1, column = 1;
  for (size_t i = 0; i < pos && i < source.size(); ++i) {
    if (source[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

// The text of the pipeline starting at `pos`, up to its closing delimiter.
std::string pipelineText(std::string_view source, size_t pos) {
  if (pos >= source.size()) return "";
  std::string_view rest = source.substr(pos);
  size_t end = rest.find("}}");
  if (end == std::string_view::npos) end = rest.size();
  std::string_view p = rest.substr(0, end);
  if (p.ends_with("-")) p.remove_suffix(1);
  while (!p.empty() && (p.back() == ' ' || p.back() == '\n' || p.back() == '\t'))
    p.remove_suffix(1);
  return cut(p, kSourceBytes);
}

std::string kindWord(tmpl::NodeKind k) {
  return k == tmpl::NodeKind::kIf ? "if" : k == tmpl::NodeKind::kWith ? "with" : "range";
}

// Where each container (and text) of a document sits: ".a[3].b". Found
// for the wanted values only, in one walk without recursion.
class Places {
 public:
  void Want(const void* p) {
    if (p != nullptr) found_.emplace(p, std::string());
  }
  void Walk(Value root) {
    // Lists and objects only, each with how its parent reaches it: a key,
    // or an index.
    struct Entry {
      Value v;
      size_t parent;
      Value key;
      size_t index;
    };
    std::vector<Entry> seen;
    seen.push_back({root, SIZE_MAX, Value::NoValue(), 0});
    size_t left = found_.size();
    auto isContainer = [](Value v) {
      return v.IsObject() || v.is(value::Kind::kList) || v.is(value::Kind::kTextList);
    };
    for (size_t i = 0; i < seen.size() && left > 0; ++i) {
      const Value v = seen[i].v;
      auto it = found_.find(v.Referenced());
      if (it != found_.end() && it->second.empty()) {
        it->second = pathOf(seen, i);
        --left;
      }
      if (v.IsObject()) {
        for (const value::Member& m : v.Members()) {
          if (isContainer(m.value)) seen.push_back({m.value, i, m.key, 0});
        }
      } else if (v.is(value::Kind::kList)) {
        const std::span<const Value> items = v.Items();
        for (size_t n = 0; n < items.size(); ++n) {
          if (isContainer(items[n])) seen.push_back({items[n], i, Value::NoValue(), n});
        }
      }
    }
  }
  // Empty when the value is not part of the document.
  std::string Of(const void* p) const {
    auto it = found_.find(p);
    return it == found_.end() ? "" : it->second;
  }

 private:
  static std::string keyStep(std::string_view key) {
    bool plain = !key.empty();
    for (char c : key) {
      plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    }
    return plain ? Cat({".", key}) : Cat({"[", text::Quote(key), "]"});
  }
  template <typename E>
  static std::string pathOf(const std::vector<E>& seen, size_t i) {
    std::vector<std::string> steps;
    for (; seen[i].parent != SIZE_MAX; i = seen[i].parent) {
      steps.push_back(seen[i].key.IsText() ? keyStep(seen[i].key.AsText())
                                           : Cat({"[", std::to_string(seen[i].index), "]"}));
    }
    if (steps.empty()) return ".";
    std::string out;
    for (auto s = steps.rbegin(); s != steps.rend(); ++s) out += *s;
    return out;
  }
  std::unordered_map<const void*, std::string> found_;
};

// A line before its element's place in the document is known.
struct Pending {
  ExplainLine line;
  const void* elem = nullptr;  // an element header: where it sits
  std::string fallback;        // its place when the document does not hold it
};

// Hears one traced execution. Each range element gets a scope of its own;
// when the element ends, its lines join the scope around it if the
// element printed, and are dropped if it did not.
class Collector final : public tmpl::Tracer, public tmpl::FieldWatch {
 public:
  Collector(const std::string& out, std::string_view source, const TemplateFields& fields,
            const LocateInCondition& locate)
      : out_(out), source_(source), locate_(locate) {
    scopes_.emplace_back();
    for (const tmpl::FieldReference& r : fields.refs) {
      for (size_t i = 0; i < r.keys.size(); ++i) keys_[r.keys[i].id] = {&r, i};
    }
  }

  void Branch(const tmpl::Node& n, Value tested, bool taken) override {
    add(at(n) + kindWord(n.kind) + " " + pipelineText(source_, n.pos) + ": tested " +
            shown(tested) + (taken ? ", taken" : ", not taken"),
        true);
  }
  void Range(const tmpl::Node& n, Value, size_t count) override {
    const size_t line = add("", true) ? scopes_.back().lines.size() - 1 : SIZE_MAX;
    OpenRange& r = ranges_.emplace_back();
    r.node = &n;
    r.scope = scopes_.size() - 1;
    r.line = line;
    r.count = count;
  }
  void Element(const tmpl::Node&, Value index, Value elem) override {
    closeElement();
    Scope s;
    s.out_start = out_.size();
    // Texts, and maybe empty values, are shared by equal values across a
    // document: only lists and objects with something in them have one place.
    if ((elem.IsObject() && !elem.Members().empty()) ||
        ((elem.is(value::Kind::kList) || elem.is(value::Kind::kTextList)) &&
         !elem.Items().empty())) {
      s.elem = elem.Referenced();
    }
    s.index = Cat(
        {"[", index.IsText() ? text::Quote(cut(index.AsText(), kValueBytes)) : shown(index), "]"});
    if (elem.IsObject()) {
      const Value a = elem.Find("address");
      if (a.IsText()) s.address = cut(a.AsText(), kValueBytes);
    }
    scopes_.push_back(std::move(s));
    ranges_.back().open = true;
  }
  void RangeEnd(const tmpl::Node&) override {
    closeElement();
    OpenRange r = std::move(ranges_.back());
    ranges_.pop_back();
    std::string text = at(*r.node) + "range " + pipelineText(source_, r.node->pos) + ": " +
                       std::to_string(r.count) + (r.count == 1 ? " element, " : " elements, ");
    text += r.printed == 0 ? "none printed" : std::to_string(r.printed) + " printed";
    if (r.printed > kFullElements) {
      text += Cat({" (", std::to_string(std::min(r.printed, kFullElements)), " traced, ",
                   std::to_string(r.shown - std::min(r.shown, kFullElements)), " more listed)"});
    }
    if (r.line != SIZE_MAX) scopes_[r.scope].lines[r.line].line.text = std::move(text);
    if (r.printed == 0) {
      for (Pending& p : r.sample) scopes_.back().lines.push_back(std::move(p));
    }
  }
  void Called(const tmpl::Function& f, int line, std::span<const Value> args,
              Value result) override {
    std::string text = "line " + std::to_string(where(static_cast<int>(line), 1).line) + ": " +
                       std::string(f.name);
    for (Value a : args) {
      text += ' ';
      text += shown(a);
    }
    add(text + " = " + shown(result), false);
  }
  void Looked(const tmpl::Lookup& lookup) override {
    if (!lookup.result.IsNoValue()) return;
    const tmpl::FieldName& key = lookup.key;
    auto it = keys_.find(key.id);
    if (it == keys_.end()) return;
    const tmpl::FieldReference& r = *it->second.first;
    add(policy::FormatPosition(where(r.line, r.column)) + ": " + r.Text(it->second.second + 1) +
            ": no key " + text::Quote(key.name),
        true);
  }

  // The lines, once the execution has ended (or stopped anywhere).
  std::vector<Pending> Finish() {
    while (!ranges_.empty()) RangeEnd(*ranges_.back().node);
    return std::exchange(scopes_.front().lines, {});
  }
  size_t dropped() const { return scopes_.front().dropped; }

 private:
  struct Scope {
    std::vector<Pending> lines;
    size_t out_start = 0;
    const void* elem = nullptr;
    std::string index, address;
    size_t dropped = 0;  // lines past kScopeLines
  };
  struct OpenRange {
    const tmpl::Node* node = nullptr;
    size_t scope = 0, line = 0;  // where its summary goes
    size_t count = 0;
    size_t printed = 0, shown = 0;
    bool open = false;
    // The first element, traced in case none prints: what a rule that was
    // to fail saw there (a key it never found, a test never taken).
    std::vector<Pending> sample;
  };
  // Of the elements that printed, the first few are traced and some more
  // named: a screen shows them.
  static constexpr size_t kFullElements = 2, kShownElements = 10;

  std::string at(const tmpl::Node& n) const {
    const auto [line, column] = position(source_, n.pos);
    return policy::FormatPosition(where(line, column)) + ": ";
  }
  policy::FilePosition where(int line, int column) const {
    if (locate_) return locate_(line, column);
    return {static_cast<uint32_t>(line), static_cast<uint32_t>(column)};
  }

  bool add(std::string text, bool brief) {
    std::vector<Pending>& lines = scopes_.back().lines;
    if (lines.size() >= kScopeLines) {
      ++scopes_.back().dropped;
      return false;
    }
    Pending p;
    p.line.brief = brief;
    p.line.text = std::move(text);
    lines.push_back(std::move(p));
    return true;
  }

  void closeElement() {
    OpenRange& r = ranges_.back();
    if (!r.open) return;
    r.open = false;
    Scope s = std::move(scopes_.back());
    scopes_.pop_back();
    const std::string_view printed = std::string_view(out_).substr(s.out_start);
    if (printed.empty()) {
      if (r.printed == 0 && r.sample.empty()) r.sample = elementLines(s, printed);
      return;
    }
    ++r.printed;
    if (r.shown == kShownElements) return;
    ++r.shown;
    scopes_.back().dropped += s.dropped;
    if (r.shown > kFullElements) s.lines.clear();
    for (Pending& p : elementLines(s, printed)) scopes_.back().lines.push_back(std::move(p));
  }

  // An element's header and, below it, its lines.
  static std::vector<Pending> elementLines(Scope& s, std::string_view printed) {
    std::vector<Pending> out;
    Pending& h = out.emplace_back();
    h.line.brief = true;
    h.line.text = s.address.empty() ? "" : Cat({" (", s.address, ")"});
    h.line.text += printed.empty() ? " printed nothing"
                                   : Cat({" printed ", text::Quote(cut(printed, kValueBytes))});
    h.elem = s.elem;
    h.fallback = Cat({"element ", s.index});
    for (Pending& p : s.lines) {
      ++p.line.depth;
      out.push_back(std::move(p));
    }
    return out;
  }

  const std::string& out_;
  std::string_view source_;
  const LocateInCondition& locate_;
  std::unordered_map<uint32_t, std::pair<const tmpl::FieldReference*, size_t>> keys_;
  std::vector<Scope> scopes_;
  std::vector<OpenRange> ranges_;
};

}  // namespace

Explanation ExplainCondition(const policy::Rule& rule, Value root, size_t max_lines,
                             const LocateInCondition& locate) {
  Explanation e;
  auto fields = ParseFields(rule.Name, rule.Condition);
  if (!fields) return e;  // the stage reported it already
  std::string out;
  Collector c(out, rule.Condition, *fields, locate);
  tmpl::ExecOptions options;
  options.trace = &c;
  options.fields = &c;
  options.deadline = std::chrono::steady_clock::now() + kTraceTime;
  auto ran = tmpl::Execute(*fields->set, root, out, options);
  std::vector<Pending> lines = c.Finish();
  if (!ran) {
    Pending p;
    p.line.brief = true;
    p.line.text = Cat({"the run stopped: ", ran.error().message()});
    lines.push_back(std::move(p));
  }
  e.printed = cut(out, kPrintedBytes);
  e.dropped = c.dropped();
  Places places;
  for (const Pending& p : lines) places.Want(p.elem);
  places.Walk(root);
  for (Pending& p : lines) {
    if (e.lines.size() == max_lines) {
      ++e.dropped;
      continue;
    }
    if (!p.fallback.empty()) {
      const std::string place = places.Of(p.elem);
      p.line.text = (place.empty() ? p.fallback : place) + p.line.text;
    }
    e.lines.push_back(std::move(p.line));
  }
  return e;
}

std::vector<std::string> ExplainDetails(const std::string& rule, const Explanation& e, bool brief) {
  std::vector<std::string> out;
  out.push_back(rule + ": the condition printed " + text::Quote(e.printed) +
                (e.lines.empty() ? "" : "; trace:"));
  constexpr size_t kBriefLines = 3;
  size_t left = e.dropped;
  size_t kept = 0;
  for (const ExplainLine& l : e.lines) {
    if (brief && (!l.brief || kept == kBriefLines)) {
      ++left;
      continue;
    }
    ++kept;
    out.push_back(Cat({"\t", std::string(2 * static_cast<size_t>(l.depth), ' '), l.text}));
  }
  if (left > 0) {
    out.push_back("\t... " + std::to_string(left) + (left == 1 ? " more line" : " more lines") +
                  (brief ? " (--explain shows them)" : ""));
  }
  return out;
}

}  // namespace planwarden::testrunner
