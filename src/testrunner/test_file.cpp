#include "testrunner/test_file.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "files/read_file.h"
#include "policy/policy.h"
#include "testrunner/yaml_tree.h"
#include "text/distance.h"
#include "text/quote.h"

namespace planwarden::testrunner {

namespace {

constexpr size_t kMaxTestFileBytes = size_t{32} << 20;

constexpr std::string_view kFileKeys[] = {"policy", "stage", "cases"};
constexpr std::string_view kCaseKeys[] = {"name",  "stage",    "input", "document",      "json",
                                          "fails", "messages", "error", "error_contains"};

std::string q(std::string_view s) { return text::Quote(s); }

// The nearest of `known` to a mistyped key, when it is near enough.
std::string suggestion(std::string_view typed, std::span<const std::string_view> known) {
  std::string_view best;
  size_t best_distance = 3;
  for (std::string_view k : known) {
    const size_t d = text::EditDistance(typed, k);
    if (d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  return best.empty() ? "" : "; did you mean " + q(best) + "?";
}

// The stage key a stage word names: "pre_apply" or "pre-apply".
std::string stageKey(std::string_view word) {
  const size_t s = policy::StageOfWord(word);
  return s < policy::kStageKeys.size() ? std::string(policy::kStageKeys[s]) : "";
}

std::string resolve(const std::string& test_path, std::string_view rel) {
  std::filesystem::path p(rel);
  if (p.is_absolute()) return std::string(rel);
  const std::filesystem::path dir = std::filesystem::path(test_path).parent_path();
  return dir.empty() ? std::string(rel) : (dir / p).string();
}

class FileReader {
 public:
  FileReader(const std::string& path, const YamlTree& tree) : path_(path), tree_(tree) {}

  types::Result<TestFile> Run() {
    TestFile file;
    file.path = path_;
    const uint32_t root = tree_.root;
    if (root == kNoYamlNode || tree_.IsNull(root)) {
      return fail(1, "the file holds no test: it needs a policy and cases");
    }
    if (node(root).kind != YamlKind::kMapping) {
      return fail(node(root).line, "a test file is a mapping with policy and cases");
    }
    if (!checkKeys(root, kFileKeys, "the test file")) return error();
    const uint32_t policy = tree_.Find(root, "policy");
    if (policy == kNoYamlNode) return fail(node(root).line, "missing key \"policy\"");
    if (!text(policy, "policy", &file.policy_as_written)) return error();
    file.policy = resolve(path_, file.policy_as_written);
    if (!stage(tree_.Find(root, "stage"), &file.stage)) return error();
    const uint32_t cases = tree_.Find(root, "cases");
    if (cases == kNoYamlNode) return fail(node(root).line, "missing key \"cases\"");
    if (node(cases).kind != YamlKind::kSequence || node(cases).children.empty()) {
      return fail(node(cases).line, "\"cases\" must be a list of one case or more");
    }
    for (uint32_t c : node(cases).children) {
      TestCase tc;
      if (!readCase(c, &tc)) return error();
      for (const TestCase& other : file.cases) {
        if (other.name == tc.name) {
          return fail(tc.line, "a second case named " + q(tc.name) + " (the first is on line " +
                                   std::to_string(other.line) + ")");
        }
      }
      file.cases.push_back(std::move(tc));
    }
    return file;
  }

 private:
  const YamlNode& node(uint32_t i) const { return tree_.at(i); }

  types::Unexpected fail(int line, std::string_view what) {
    set(line, what);
    return error();
  }
  void set(int line, std::string_view what) {
    if (!err_)
      err_ = types::MakeError(path_ + ":" + std::to_string(line) + ": " + std::string(what));
  }
  types::Unexpected error() const { return types::Unexpected(err_); }

  bool checkKeys(uint32_t mapping, std::span<const std::string_view> known,
                 std::string_view where) {
    const YamlNode& m = node(mapping);
    for (size_t i = 0; i < m.children.size(); i += 2) {
      const YamlNode& k = node(m.children[i]);
      const bool ok = k.kind == YamlKind::kScalar &&
                      std::find(known.begin(), known.end(), k.text) != known.end();
      if (ok) continue;
      if (k.kind != YamlKind::kScalar) {
        set(k.line, "a key of " + std::string(where) + " must be a word");
      } else {
        set(k.line,
            "unknown key " + q(k.text) + " in " + std::string(where) + suggestion(k.text, known));
      }
      return false;
    }
    return true;
  }

  // A scalar field, not null.
  bool text(uint32_t i, std::string_view key, std::string* out) {
    const YamlNode& n = node(i);
    if (n.kind != YamlKind::kScalar || tree_.IsNull(i)) {
      set(n.line, q(key) + " must be a text");
      return false;
    }
    *out = n.text;
    return true;
  }

  bool stage(uint32_t i, std::string* out) {
    if (i == kNoYamlNode) return true;
    std::string word;
    if (!text(i, "stage", &word)) return false;
    *out = stageKey(word);
    if (out->empty()) {
      set(node(i).line,
          "stage " + q(word) + " is none of pre_plan, pre_apply, post_apply, pre_destroy");
      return false;
    }
    return true;
  }

  bool readCase(uint32_t c, TestCase* tc) {
    const YamlNode& n = node(c);
    tc->line = n.line;
    if (n.kind != YamlKind::kMapping) {
      set(n.line, "a case is a mapping with a name, an input and what must happen");
      return false;
    }
    if (!checkKeys(c, kCaseKeys, "a case")) return false;
    const uint32_t name = tree_.Find(c, "name");
    if (name == kNoYamlNode) {
      set(n.line, "a case without a name");
      return false;
    }
    if (!text(name, "name", &tc->name)) return false;
    if (tc->name.empty()) {
      set(node(name).line, "a case's name must not be empty");
      return false;
    }
    return stage(tree_.Find(c, "stage"), &tc->stage) && readInput(c, tc) && readExpect(c, tc);
  }

  std::string caseLabel(const TestCase& tc) const { return "case " + q(tc.name) + ": "; }

  bool readInput(uint32_t c, TestCase* tc) {
    const uint32_t input = tree_.Find(c, "input");
    const uint32_t document = tree_.Find(c, "document");
    const uint32_t json = tree_.Find(c, "json");
    const int given = (input != kNoYamlNode) + (document != kNoYamlNode) + (json != kNoYamlNode);
    if (given != 1) {
      set(tc->line, caseLabel(*tc) + (given == 0 ? "give its input: input (a JSON file), "
                                                   "document (written in YAML) or json (a text)"
                                                 : "give only one of input, document and json"));
      return false;
    }
    if (input != kNoYamlNode) {
      tc->input_kind = InputKind::kFile;
      if (!text(input, "input", &tc->input_as_written)) return false;
      tc->input = resolve(path_, tc->input_as_written);
      return true;
    }
    if (json != kNoYamlNode) {
      tc->input_kind = InputKind::kJson;
      return text(json, "json", &tc->input);
    }
    tc->input_kind = InputKind::kDocument;
    int line = node(document).line;
    types::Result<std::string> text = ToJson(tree_, document, kMaxInlineDocumentBytes, &line);
    if (!text) {
      set(line, caseLabel(*tc) + "document: " + text.error().message());
      return false;
    }
    tc->input = std::move(*text);
    return true;
  }

  bool readExpect(uint32_t c, TestCase* tc) {
    const uint32_t fails = tree_.Find(c, "fails");
    const uint32_t error = tree_.Find(c, "error");
    const uint32_t messages = tree_.Find(c, "messages");
    const uint32_t contains = tree_.Find(c, "error_contains");
    if ((fails == kNoYamlNode) == (error == kNoYamlNode)) {
      set(tc->line,
          caseLabel(*tc) + (fails == kNoYamlNode ? "say what must happen: fails (the rules that "
                                                   "fail, [] for none) or error (an error code)"
                                                 : "fails and error exclude each other"));
      return false;
    }
    if (error != kNoYamlNode) {
      if (messages != kNoYamlNode) {
        set(node(messages).line, caseLabel(*tc) + "messages go with fails, not with error");
        return false;
      }
      return readError(error, contains, tc);
    }
    if (contains != kNoYamlNode) {
      set(node(contains).line, caseLabel(*tc) + "error_contains goes with error");
      return false;
    }
    return readFails(fails, tc) && readMessages(messages, tc);
  }

  bool readError(uint32_t error, uint32_t contains, TestCase* tc) {
    tc->expects_error = true;
    if (!text(error, "error", &tc->error_code)) return false;
    const auto& codes = ExpectableCodes();
    if (std::find(codes.begin(), codes.end(), tc->error_code) == codes.end()) {
      std::string list;
      for (std::string_view code : codes) {
        if (!list.empty()) list += ", ";
        list += code;
      }
      set(node(error).line, caseLabel(*tc) + "error " + q(tc->error_code) +
                                " is none of the codes a stage ends with: " + list);
      return false;
    }
    return contains == kNoYamlNode || text(contains, "error_contains", &tc->error_contains);
  }

  bool readFails(uint32_t fails, TestCase* tc) {
    const YamlNode& f = node(fails);
    tc->fails_line = f.line;
    std::vector<uint32_t> items;
    if (f.kind == YamlKind::kSequence) {
      items = f.children;
    } else if (f.kind == YamlKind::kScalar && !tree_.IsNull(fails)) {
      items = {fails};
    } else {
      set(f.line,
          caseLabel(*tc) + "fails must be a list of rule names ([] when every rule passes)");
      return false;
    }
    for (uint32_t i : items) {
      std::string rule;
      if (!text(i, "fails", &rule)) return false;
      if (std::find(tc->fails.begin(), tc->fails.end(), rule) != tc->fails.end()) {
        set(node(i).line, caseLabel(*tc) + "rule " + q(rule) + " is listed twice");
        return false;
      }
      tc->fails.push_back(std::move(rule));
    }
    return true;
  }

  bool readMessages(uint32_t messages, TestCase* tc) {
    if (messages == kNoYamlNode) return true;
    const YamlNode& m = node(messages);
    if (m.kind != YamlKind::kMapping) {
      set(m.line,
          caseLabel(*tc) + "messages must map rule names to texts their deny message holds");
      return false;
    }
    for (size_t i = 0; i + 1 < m.children.size(); i += 2) {
      std::string rule;
      if (!text(m.children[i], "messages", &rule)) return false;
      const int line = node(m.children[i]).line;
      if (std::find(tc->fails.begin(), tc->fails.end(), rule) == tc->fails.end()) {
        set(line, caseLabel(*tc) + "messages name rule " + q(rule) +
                      ", which is not among the rules it fails");
        return false;
      }
      const uint32_t v = m.children[i + 1];
      const std::vector<uint32_t> texts =
          node(v).kind == YamlKind::kSequence ? node(v).children : std::vector<uint32_t>{v};
      for (uint32_t t : texts) {
        ExpectedMessage e{rule, "", node(t).line};
        if (!text(t, "messages", &e.text)) return false;
        tc->messages.push_back(std::move(e));
      }
    }
    return true;
  }

  const std::string& path_;
  const YamlTree& tree_;
  types::Error err_;
};

}  // namespace

const std::vector<std::string_view>& ExpectableCodes() {
  static const std::vector<std::string_view> codes = {
      "CONFIG_FILE_READ", "CONFIG_FILE_PARSE", "CONFIG_VALIDATION", "FILE_SYSTEM",
      "INPUT_MISSING",    "INPUT_PARSE",       "INPUT_INVALID",     "POLICY_PARSE",
      "RULE_EXECUTION",   "TEMPLATE_TIMEOUT",
  };
  return codes;
}

types::Result<TestFile> ParseTestFile(const std::string& path, std::string_view bytes) {
  if (bytes.size() > kMaxTestFileBytes) {
    return types::Unexpected(types::MakeError(path + ":1: the file is larger than 32 MiB"));
  }
  int line = 0, column = 0;
  types::Result<YamlTree> tree = ReadYaml(bytes, &line, &column);
  if (!tree) {
    return types::Unexpected(types::MakeError(path + ":" + std::to_string(line) +
                                              ": invalid YAML: " + tree.error().message() +
                                              " (column " + std::to_string(column) + ")"));
  }
  return FileReader(path, *tree).Run();
}

types::Result<TestFile> ReadTestFile(const std::string& path) {
  types::Result<files::Buffer> bytes = files::ReadFile(path);
  if (!bytes) return types::Unexpected(types::MakeError(path + ": " + bytes.error().message()));
  return ParseTestFile(path, bytes->view());
}

}  // namespace planwarden::testrunner
