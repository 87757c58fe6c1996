// Fixtures cut from real plans: a minimal document holding chosen resources,
// with every sensitive value replaced by a stand-in of the same JSON type.
//
// Kept: format_version and terraform_version; resource_changes and
// resource_drift entries of the chosen addresses; planned_values, values (a
// state) and prior_state.values with root_module and the child_modules
// leading to chosen resources (their address and resources); configuration
// with the module_calls leading to them, their resources (addresses without
// instance keys) and the provider_config entries those resources use.
// Dropped: everything else (variables, outputs, output_changes, checks, ...).
//
// Hidden (texts "REDACTED", numbers 0, booleans false; nulls, lists and
// objects keep their shape): what before_sensitive, after_sensitive and
// sensitive_values mark (true at a leaf or a subtree), the value of every
// key named like a secret (SecretName), and generated_config. Unknown and
// sensitive markers themselves are kept.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "value/arena.h"
#include "value/value.h"

namespace planwarden::testrunner {

// A key holding a secret by its name: lower-cased, with '-' as '_', it
// contains password, passwd, passphrase, secret, token, private_key,
// access_key, api_key, apikey, credential or connection_string.
bool SecretName(std::string_view key);

// The addresses of every resource the document holds (resource_changes,
// resource_drift, the modules of planned_values, values and prior_state).
std::vector<std::string> ResourceAddresses(value::Value document);

// Those of `addresses` that `text` names: where the address stands with no
// address character (letter, digit, _ - . [ ] ") on either side.
std::vector<std::string> NamedIn(std::string_view text, const std::vector<std::string>& addresses);

// The minimal document of `document` holding the resources at `addresses`,
// built into `arena`.
value::Value CutFixture(value::Arena& arena, value::Value document,
                        const std::set<std::string>& addresses);

}  // namespace planwarden::testrunner

#include <ostream>

#include "types/result.h"

namespace planwarden::testrunner {

struct FixtureRequest {
  std::string plan_path;  // "-": standard input
  std::vector<std::string> addresses;
  std::string policy_path;  // with it, also the resources its failing rules name
  std::string stage;        // the policy's stage; empty: its only one
  std::string case_name;    // non-empty: a case of a test file, not JSON
};

// Writes the fixture to `out`: the JSON document, or a case for the cases
// list of a test file (the document as its json, the rules that fail on
// it with --policy as its fails). Exit status 0, or an error.
types::Result<int> RunFixture(const FixtureRequest& request, std::ostream& out);

}  // namespace planwarden::testrunner
