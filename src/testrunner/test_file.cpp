/*
 * Turns the bytes of one test file into a TestFile, stopping at the first problem found.
 * ParseTestFile caps the size, takes exactly one YAML document from the recorder and hands it to
 * FileReader. FileReader checks the root mapping, then reads each case in order through readCase,
 * readInput and readExpect. Each failed check records a "<path>:<line>: <what>" error in err_ and
 * returns false up that chain, so Run returns that one error. Relative policy and input paths are
 * joined to the test file's directory, and inline documents become JSON text through ToJson.
 */
#include "testrunner/test_file.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "files/read_file.h"
#include "policy/mappings.h"
#include "policy/policy.h"
#include "policy/recorder.h"
#include "testrunner/yaml_json.h"
#include "text/distance.h"
#include "text/quote.h"

namespace planwarden::testrunner {

namespace {

// 32 shifted left by 20 bits is 32 × 1,048,576 = 33,554,432 bytes, the "32 MiB" that
// ParseTestFile's error names.
constexpr size_t kMaxTestFileBytes = size_t{32} << 20;

// checkKeys accepts only these keys, at the top level and in a case; they are also the candidates
// a mistyped key is compared against for a suggestion.
constexpr std::string_view kFileKeys[] = {"policy", "stage", "cases"};
constexpr std::string_view kCaseKeys[] = {"name",  "stage",    "input", "document",      "json",
                                          "fails", "messages", "error", "error_contains"};

using policy::Document;
using policy::Entry;
using policy::kNoNode;
using policy::NodeKind;

std::string q(std::string_view s) { return text::Quote(s); }

// The nearest of `known` to a mistyped key, when it is near enough.
std::string suggestion(std::string_view typed, std::span<const std::string_view> known) {
  const std::string_view best = text::NearestName(typed, known);
  // An empty answer from NearestName adds nothing, so the message ends at the unknown key.
  return best.empty() ? "" : "; did you mean " + q(best) + "?";
}

// The stage key a stage word names: "pre_apply" or "pre-apply".
std::string stageKey(std::string_view word) {
  const size_t s = policy::StageOfWord(word);
  // An index past kStageKeys means StageOfWord did not know the word; the empty string returned
  // then is what stage() reports as none of the four stages.
  return s < policy::kStageKeys.size() ? std::string(policy::kStageKeys[s]) : "";
}

// An absolute path is kept as written; a relative one is joined to the test file's directory
// without normalizing, e.g. "tests/a_test.yaml" with "../p.yaml" gives "tests/../p.yaml"; a test
// path with no directory leaves rel relative to the working directory.
std::string resolve(const std::string& test_path, std::string_view rel) {
  std::filesystem::path p(rel);
  if (p.is_absolute()) return std::string(rel);
  const std::filesystem::path dir = std::filesystem::path(test_path).parent_path();
  return dir.empty() ? std::string(rel) : (dir / p).string();
}

// Holds references to the path and the document, so both must outlive it; mappings_ gives each
// mapping's entries with merges applied, and every reader method shares err_ and case_.
class FileReader {
 public:
  FileReader(const std::string& path, const Document& doc)
      : path_(path), doc_(doc), mappings_(doc) {}

  types::Result<TestFile> Run() {
    TestFile file;
    file.path = path_;
    if (doc_.nodes.empty() || doc_.IsNull(0)) {
      return fail(1, "the file holds no test: it needs a policy and cases");
    }
    const uint32_t root = 0;
    if (node(root).kind != NodeKind::kMapping) {
      return fail(line(root), "a test file is a mapping with policy and cases");
    }
    // FindRepeatedKey is given the whole document, so a repeated key anywhere, inline case
    // documents included, fails the file at its second occurrence before any key is read.
    if (auto [first, second] = policy::FindRepeatedKey(doc_); second != kNoNode) {
      std::string_view key;
      policy::KeyText(doc_, second, &key);
      return fail(line(second), "a second key " + q(key) +
                                    " in one mapping (the first is on line " +
                                    std::to_string(line(first)) + ")");
    }
    const std::vector<Entry>* top = entries(root);
    // A null from entries means a merge failed and err_ already holds that error.
    if (top == nullptr || !checkKeys(*top, kFileKeys, "the test file")) return error();
    const uint32_t policy = find(*top, "policy");
    if (policy == kNoNode) return fail(line(root), "missing key \"policy\"");
    if (!text(policy, "policy", &file.policy_as_written)) return error();
    file.policy = resolve(path_, file.policy_as_written);
    // Without a stage key, stage() returns true and leaves file.stage empty.
    if (!stage(find(*top, "stage"), &file.stage)) return error();
    const uint32_t cases = find(*top, "cases");
    if (cases == kNoNode) return fail(line(root), "missing key \"cases\"");
    const std::vector<uint32_t> listed = items(cases);
    // items gives nothing for a non-sequence, so a mapping, a null and an empty list all fail with
    // this one message.
    if (node(cases).kind != NodeKind::kSequence || listed.empty()) {
      return fail(line(cases), "\"cases\" must be a list of one case or more");
    }
    for (uint32_t c : listed) {
      TestCase tc;
      if (!readCase(c, &tc)) return error();
      // Each name is compared only with the cases already read, so the error lands on the later
      // case and names the line of the earlier one.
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
  // A node as it stands (an alias: the node it names); its line where it is written.
  const policy::Node& node(uint32_t i) const { return doc_.nodes[doc_.Resolve(i)]; }
  // The line comes from the node as written, not resolved, so an alias is reported where the alias
  // stands, while node() and scalar() look through it.
  int line(uint32_t i) const { return static_cast<int>(doc_.nodes[i].line); }
  std::string_view scalar(uint32_t i) const { return doc_.Text(node(i)); }

  // A mapping's entries, merges applied; null (the error set) when a merge fails.
  const std::vector<Entry>* entries(uint32_t mapping) {
    auto got = mappings_.Of(mapping);
    if (!got) {
      setAt(got.error());
      return nullptr;
    }
    return *got;
  }
  // The value of a key, or kNoNode.
  uint32_t find(const std::vector<Entry>& entries, std::string_view key) const {
    for (const Entry& e : entries) {
      std::string_view t;
      if (policy::KeyText(doc_, e.key, &t) && t == key) return e.value;
    }
    return kNoNode;
  }
  // A sequence's items; none for any other node.
  std::vector<uint32_t> items(uint32_t seq) const {
    std::vector<uint32_t> out;
    const uint32_t s = doc_.Resolve(seq);
    if (doc_.nodes[s].kind != NodeKind::kSequence) return out;
    // A node's end is the index just past its subtree, so jumping to end skips nested children: a
    // sequence at 4 with end 9, whose first item at 5 ends at 8, yields items 5 and 8, and the
    // walk stops at 9.
    for (uint32_t c = s + 1; c < doc_.nodes[s].end; c = doc_.nodes[c].end) out.push_back(c);
    return out;
  }

  // Returning Unexpected lets Run hand the failure back directly as its Result<TestFile>.
  types::Unexpected fail(int line, std::string_view what) {
    set(line, what);
    return error();
  }
  void set(int line, std::string_view what) {
    // Only the first error is kept; a later set in the same chain leaves it unchanged.
    if (!err_)
      err_ = types::MakeError(path_ + ":" + std::to_string(line) + ": " + std::string(what));
  }
  // A policy::PositionError as "<path>:<line>: <prefix><what>".
  void setAt(const types::Error& e, std::string_view prefix = "") {
    const auto* at = types::errorAs<policy::PositionedError>(e);
    if (at == nullptr) {
      set(1, std::string(prefix) + e.message());
    } else {
      set(static_cast<int>(at->line()), std::string(prefix) + at->what());
    }
  }
  // Used only after a failed check has set err_.
  types::Unexpected error() const { return types::Unexpected(err_); }

  bool checkKeys(const std::vector<Entry>& entries, std::span<const std::string_view> known,
                 std::string_view where) {
    for (const Entry& e : entries) {
      std::string_view t;
      // A key that KeyText cannot give as text fails at the key's own line.
      if (!policy::KeyText(doc_, e.key, &t)) {
        set(line(e.key), "a key of " + std::string(where) + " must be a word");
        return false;
      }
      // Keys are checked in order, and the first unknown one ends the read.
      if (std::find(known.begin(), known.end(), t) != known.end()) continue;
      set(line(e.key), "unknown key " + q(t) + " in " + std::string(where) + suggestion(t, known));
      return false;
    }
    return true;
  }

  // A scalar field, not null.
  bool text(uint32_t i, std::string_view key, std::string* out) {
    // Null is refused although it is a scalar, so "name:" with nothing after it fails rather than
    // giving an empty text.
    if (node(i).kind != NodeKind::kScalar || doc_.IsNull(i)) {
      set(line(i), q(key) + " must be a text");
      return false;
    }
    *out = scalar(i);
    return true;
  }

  bool stage(uint32_t i, std::string* out) {
    // An absent stage keeps the caller's value; for a case that stays empty, which means the
    // file's stage.
    if (i == kNoNode) return true;
    std::string word;
    if (!text(i, "stage", &word)) return false;
    *out = stageKey(word);
    if (out->empty()) {
      set(line(i), "stage " + q(word) + " is none of pre_plan, pre_apply, post_apply, pre_destroy");
      return false;
    }
    return true;
  }

  bool readCase(uint32_t c, TestCase* tc) {
    // The line is set first, so later errors that point at the case, such as a missing input, use
    // it.
    tc->line = line(c);
    if (node(c).kind != NodeKind::kMapping) {
      set(line(c), "a case is a mapping with a name, an input and what must happen");
      return false;
    }
    const std::vector<Entry>* keys = entries(c);
    if (keys == nullptr || !checkKeys(*keys, kCaseKeys, "a case")) return false;
    // readInput and readExpect look keys up through case_, which is replaced for each case read.
    case_ = keys;
    const uint32_t name = find(*keys, "name");
    if (name == kNoNode) {
      set(line(c), "a case without a name");
      return false;
    }
    if (!text(name, "name", &tc->name)) return false;
    if (tc->name.empty()) {
      set(line(name), "a case's name must not be empty");
      return false;
    }
    // The && chain stops at the first false, so at most one error is set per case.
    return stage(find(*keys, "stage"), &tc->stage) && readInput(tc) && readExpect(tc);
  }

  std::string caseLabel(const TestCase& tc) const { return "case " + q(tc.name) + ": "; }

  bool readInput(TestCase* tc) {
    const uint32_t input = find(*case_, "input");
    const uint32_t document = find(*case_, "document");
    const uint32_t json = find(*case_, "json");
    // Each present key counts as 1: input plus json gives 2 and the "only one" message, none gives
    // 0 and the list of choices.
    const int given = (input != kNoNode) + (document != kNoNode) + (json != kNoNode);
    if (given != 1) {
      set(tc->line, caseLabel(*tc) + (given == 0 ? "give its input: input (a JSON file), "
                                                   "document (written in YAML) or json (a text)"
                                                 : "give only one of input, document and json"));
      return false;
    }
    if (input != kNoNode) {
      tc->input_kind = InputKind::kFile;
      if (!text(input, "input", &tc->input_as_written)) return false;
      // The written path is kept for reports, and the resolved one is what gets read.
      tc->input = resolve(path_, tc->input_as_written);
      return true;
    }
    if (json != kNoNode) {
      tc->input_kind = InputKind::kJson;
      // The json text is stored as written and is not parsed here.
      return text(json, "json", &tc->input);
    }
    tc->input_kind = InputKind::kDocument;
    // ToJson uses the same mappings_, so merges apply inside inline documents; its output is
    // capped at kMaxInlineDocumentBytes, and its errors get the prefix 'case "<name>": document:
    // '.
    types::Result<std::string> text = ToJson(doc_, mappings_, document, kMaxInlineDocumentBytes);
    if (!text) {
      setAt(text.error(), caseLabel(*tc) + "document: ");
      return false;
    }
    tc->input = std::move(*text);
    return true;
  }

  bool readExpect(TestCase* tc) {
    const uint32_t fails = find(*case_, "fails");
    const uint32_t error = find(*case_, "error");
    const uint32_t messages = find(*case_, "messages");
    const uint32_t contains = find(*case_, "error_contains");
    // The two absence tests are equal when both keys are missing or both are present, the two
    // cases refused here.
    if ((fails == kNoNode) == (error == kNoNode)) {
      set(tc->line,
          caseLabel(*tc) + (fails == kNoNode ? "say what must happen: fails (the rules that "
                                               "fail, [] for none) or error (an error code)"
                                             : "fails and error exclude each other"));
      return false;
    }
    if (error != kNoNode) {
      // messages belong to fails and error_contains to error; each is refused beside the other
      // kind.
      if (messages != kNoNode) {
        set(line(messages), caseLabel(*tc) + "messages go with fails, not with error");
        return false;
      }
      return readError(error, contains, tc);
    }
    if (contains != kNoNode) {
      set(line(contains), caseLabel(*tc) + "error_contains goes with error");
      return false;
    }
    // fails is read first because readMessages checks each rule it names against tc->fails.
    return readFails(fails, tc) && readMessages(messages, tc);
  }

  bool readError(uint32_t error, uint32_t contains, TestCase* tc) {
    tc->expects_error = true;
    if (!text(error, "error", &tc->error_code)) return false;
    const auto& codes = ExpectableCodes();
    // The code must be one of ExpectableCodes, and the message lists them all, comma-separated.
    if (std::find(codes.begin(), codes.end(), tc->error_code) == codes.end()) {
      std::string list;
      for (std::string_view code : codes) {
        if (!list.empty()) list += ", ";
        list += code;
      }
      set(line(error), caseLabel(*tc) + "error " + q(tc->error_code) +
                           " is none of the codes a stage ends with: " + list);
      return false;
    }
    // error_contains is optional, but when present it must be a non-null scalar.
    return contains == kNoNode || text(contains, "error_contains", &tc->error_contains);
  }

  bool readFails(uint32_t fails, TestCase* tc) {
    // The line of the fails list is kept for reports about it.
    tc->fails_line = line(fails);
    std::vector<uint32_t> names;
    // A list or a single rule name is accepted, so "fails: rule_a" reads as [rule_a], and "fails:
    // []" gives no names, meaning every rule must pass.
    if (node(fails).kind == NodeKind::kSequence) {
      names = items(fails);
    } else if (node(fails).kind == NodeKind::kScalar && !doc_.IsNull(fails)) {
      names = {fails};
    } else {
      set(line(fails),
          caseLabel(*tc) + "fails must be a list of rule names ([] when every rule passes)");
      return false;
    }
    for (uint32_t i : names) {
      std::string rule;
      if (!text(i, "fails", &rule)) return false;
      // A name already in tc->fails is refused at its second listing.
      if (std::find(tc->fails.begin(), tc->fails.end(), rule) != tc->fails.end()) {
        set(line(i), caseLabel(*tc) + "rule " + q(rule) + " is listed twice");
        return false;
      }
      tc->fails.push_back(std::move(rule));
    }
    return true;
  }

  bool readMessages(uint32_t messages, TestCase* tc) {
    if (messages == kNoNode) return true;
    if (node(messages).kind != NodeKind::kMapping) {
      set(line(messages),
          caseLabel(*tc) + "messages must map rule names to texts their deny message holds");
      return false;
    }
    const std::vector<Entry>* listed = entries(messages);
    if (listed == nullptr) return false;
    for (const Entry& e : *listed) {
      std::string rule;
      if (!text(e.key, "messages", &rule)) return false;
      // A message may only be expected for a rule the case says fails.
      if (std::find(tc->fails.begin(), tc->fails.end(), rule) == tc->fails.end()) {
        set(line(e.key), caseLabel(*tc) + "messages name rule " + q(rule) +
                             ", which is not among the rules it fails");
        return false;
      }
      const std::vector<uint32_t> texts =
          node(e.value).kind == NodeKind::kSequence ? items(e.value) : std::vector{e.value};
      for (uint32_t t : texts) {
        ExpectedMessage m{rule, "", line(t)};
        if (!text(t, "messages", &m.text)) return false;
        tc->messages.push_back(std::move(m));
      }
    }
    return true;
  }

  // A reference, so the string given to the constructor must outlive the reader.
  const std::string& path_;
  const Document& doc_;
  policy::Mappings mappings_;
  const std::vector<Entry>* case_ = nullptr;  // the entries of the case being read
  // Empty until the first set.
  types::Error err_;
};
// A YAML error of the recorder as "<path>:<line>: invalid YAML: <what> (column N)".
types::Error syntaxError(const std::string& path, const types::Error& e) {
  const auto* at = types::errorAs<policy::PositionedError>(e);
  if (at == nullptr) return types::MakeError(path + ":1: invalid YAML: " + e.message());
  return types::MakeError(path + ":" + std::to_string(at->line()) + ": invalid YAML: " +
                          at->what() + " (column " + std::to_string(at->column()) + ")");
}

}  // namespace

// A function-local static, built on the first call.
const std::vector<std::string_view>& ExpectableCodes() {
  static const std::vector<std::string_view> codes = {
      "CONFIG_FILE_READ", "CONFIG_FILE_PARSE", "CONFIG_VALIDATION", "FILE_SYSTEM",
      "INPUT_MISSING",    "INPUT_PARSE",       "INPUT_INVALID",     "POLICY_PARSE",
      "RULE_EXECUTION",   "TEMPLATE_TIMEOUT",
  };
  return codes;
}

types::Result<TestFile> ParseTestFile(const std::string& path, std::string_view bytes) {
  // The size is checked before any parsing.
  if (bytes.size() > kMaxTestFileBytes) {
    return types::Unexpected(types::MakeError(path + ":1: the file is larger than 32 MiB"));
  }
  policy::Recorder recorder(bytes, false, true);
  Document doc;
  auto first = recorder.NextDocument(doc);
  Document next;
  // A second document is looked for only if reading the first succeeded; otherwise second is the
  // first's failure and is reported as invalid YAML.
  auto second = first ? recorder.NextDocument(next) : first;
  if (!second) return types::Unexpected(syntaxError(path, second.error()));
  // A true value means a second document follows, and the error points at its line.
  if (*second) {
    return types::Unexpected(types::MakeError(
        path + ":" + std::to_string(next.line) +
        ": a second YAML document: a test file holds one (put its cases under the first's "
        "cases)"));
  }
  return FileReader(path, doc).Run();
}

types::Result<TestFile> ReadTestFile(const std::string& path) {
  types::Result<files::Buffer> bytes = files::ReadFile(path);
  // A file that cannot be read is reported as "<path>: <message>", with no line.
  if (!bytes) return types::Unexpected(types::MakeError(path + ": " + bytes.error().message()));
  return ParseTestFile(path, bytes->view());
}

}  // namespace planwarden::testrunner
