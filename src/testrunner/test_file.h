// Test files (*_test.yaml): one policy file and a list of cases, each a
// document and what the policy must make of it.
//
//   policy: ../aws_encryption.yaml       # relative to the test file
//   stage: pre_apply                     # optional default for the cases
//   cases:
//     - name: encrypted volumes pass
//       input: ../inputs/aws_encryption.pass.json
//       fails: []
//     - name: an unencrypted volume
//       document: {resource_changes: [...]}      # or json: '{"a": 1}'
//       fails: [aws_volumes_encrypted]
//       messages:
//         aws_volumes_encrypted: aws_ebs_volume.data
//     - name: a state is no plan
//       json: '{"values": {}}'
//       error: RULE_EXECUTION
//       error_contains: nil pointer
//
// Reading checks the file's shape only; whether the rules it names exist is
// checked when its cases run, against the policy as loaded then.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "types/result.h"

namespace planwarden::testrunner {

enum class InputKind { kFile, kDocument, kJson };

struct ExpectedMessage {
  std::string rule;
  std::string text;  // the rendered deny message must contain it
  int line = 0;
};

struct TestCase {
  std::string name;
  int line = 0;
  std::string stage;  // a stage key; empty: the file's, else the policy's only one
  InputKind input_kind = InputKind::kFile;
  std::string input;  // kFile: the path, resolved; otherwise the JSON text
  std::string input_as_written;
  bool expects_error = false;
  std::string error_code;
  std::string error_contains;
  std::vector<std::string> fails;  // as written; no name twice
  int fails_line = 0;
  std::vector<ExpectedMessage> messages;
};

struct TestFile {
  std::string path;
  std::string policy;  // resolved against the test file's directory
  std::string policy_as_written;
  std::string stage;  // a stage key or empty
  std::vector<TestCase> cases;
};

// The error codes a case may expect: those a stage run can end with.
const std::vector<std::string_view>& ExpectableCodes();

// Reads and checks a test file. Errors read "<path>:<line>: <what>".
types::Result<TestFile> ReadTestFile(const std::string& path);
types::Result<TestFile> ParseTestFile(const std::string& path, std::string_view bytes);

// The largest inline document, as JSON text.
inline constexpr size_t kMaxInlineDocumentBytes = size_t{64} << 20;

}  // namespace planwarden::testrunner
