// Writes a synthetic Terraform plan in the shape of `terraform show -json`
// (format_version, terraform_version, variables, planned_values with nested
// child_modules, a flat resource_changes list with actions, before, after
// and after_unknown, output_changes, configuration) of about the requested
// size. The output depends only on the size and the seed.
//
//   parser_gen_plan_tool SIZE [--seed N] [--pretty] [-o FILE]
//
// SIZE is a byte count with an optional suffix: K, M, G (or KB, MB, GB:
// powers of 1000) or KiB, MiB, GiB. The result is SIZE bytes or slightly more.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  // The whole state is the seed, so one seed always yields the same sequence of draws.
  explicit Random(uint64_t seed) : s_(seed) {}
  // Each call advances the state by a fixed increment and mixes the sum through two
  // xor-shift-and-multiply rounds, so every output depends only on the seed and the number of
  // earlier calls.
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Reduces a 64-bit draw modulo n, so Below(3) yields 0, 1 or 2; n must not be zero.
  uint64_t Below(uint64_t n) { return Next() % n; }
  // True when a draw in 0..99 is below percent: Chance(20) is true about one time in five,
  // Chance(0) never and Chance(100) always.
  bool Chance(int percent) { return Below(100) < static_cast<uint64_t>(percent); }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  uint64_t s_;
};

// Appends JSON, placing commas (and, with `pretty`, line breaks) itself.
class Writer {
 public:
  // Only a reference to out is kept, so the string must outlive the writer.
  Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  // sep() runs first, so the comma or line break goes before the container itself; the new flag
  // then tracks the container's own items.
  Writer& Open(char c) {
    sep();
    out_ += c;
    first_.push_back(true);
    return *this;
  }
  // A container that got no items closes right after its opening bracket, as [] even when pretty;
  // otherwise the line break is indented at the parent's depth because the flag is popped first.
  // Each Close must match an earlier Open.
  Writer& Close(char c) {
    bool empty = first_.back();
    first_.pop_back();
    if (pretty_ && !empty) newline();
    out_ += c;
    return *this;
  }
  // after_key_ makes the next value's sep() add neither a comma nor a line break, giving "a": 1;
  // exactly one value call must follow each Key.
  Writer& Key(std::string_view k) {
    sep();
    text(k);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
    return *this;
  }
  Writer& Str(std::string_view v) {
    sep();
    text(v);
    return *this;
  }
  // Writes its text unquoted and unescaped; Int, Bool, Null and Raw all go through here.
  Writer& Num(std::string_view digits) {
    sep();
    out_ += digits;
    return *this;
  }
  Writer& Int(int64_t v) { return Num(std::to_string(v)); }
  Writer& Bool(bool b) { return Num(b ? "true" : "false"); }
  Writer& Null() { return Num("null"); }
  // A value already written as JSON elsewhere.
  Writer& Raw(std::string_view json) { return Num(json); }
  // The number of containers currently open.
  size_t depth() const { return first_.size(); }

 private:
  // Indents two spaces per open container.
  void newline() {
    out_ += '\n';
    out_.append(2 * first_.size(), ' ');
  }
  // At top level nothing is added; the first item in a container gets no comma but clears the
  // flag, and later ones get one, so Open('['), Str("a"), Str("b"), Close(']') gives ["a","b"].
  void sep() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    if (pretty_) newline();
  }
  // Escapes as Terraform does: quotes, backslashes, control characters and
  // <, >, & as \u escapes; other text, non-ASCII included, as it is.
  void text(std::string_view s) {
    // Sixteen digit characters, indexed by a four-bit value.
    static const char kHex[] = "0123456789abcdef";
    out_ += '"';
    // Bytes are read as unsigned, so UTF-8 bytes of 0x80 and above fail every test below and are
    // copied unchanged.
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c == '\n') {
        out_ += "\\n";
      } else if (c == '\t') {
        out_ += "\\t";
      } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        out_ += "\\u00";
        // High four bits first, then low four bits.
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
      } else {
        out_ += static_cast<char>(c);
      }
    }
    out_ += '"';
  }

  std::string& out_;
  bool pretty_;
  // Set by Key and cleared by the next value's sep().
  bool after_key_ = false;
  // One flag per open container, true until its first item is written; its size is the depth.
  std::vector<bool> first_;
};

const char* const kRegions[] = {"eu-west-1", "us-east-1", "ap-northeast-1", "sa-east-1"};
// Team names include non-ASCII text and the characters <, > and &, so escaping and raw UTF-8 both
// appear in the output.
const char* const kTeams[] = {"platform",   "payments",         "données",  "東京チーム",
                              "Zürich-ops", "search & ranking", "ml <beta>"};
const char* const kEnvs[] = {"prod", "staging", "dev", "qa"};
const char* const kInstanceTypes[] = {"t3.micro", "t3.large", "m5.xlarge", "c6g.2xlarge",
                                      "r6i.4xlarge"};
// Descriptions carry quotes, a tab, a newline and multibyte text, covering every branch of text().
const char* const kDescriptions[] = {"Managed by Terraform",
                                     "Accès HTTPS – équipe réseau",
                                     "ディスク 東京 バックアップ",
                                     "Allow \"internal\" traffic\tonly",
                                     "Line one\nline two",
                                     "Größe ≤ 500 GiB, “quoted”",
                                     "emoji 🚀 deploy"};

// One resource kind: its type, its provider and the function that writes its attributes.
struct Kind {
  const char* type;
  const char* provider;
  // Writes key/value pairs into an object the caller has already opened; variant 1 selects the
  // alternative values used for the before side of updates and replacements.
  void (*values)(Writer&, Random&, const std::string& name, int variant);
};

// Writes a "tags" object whose two optional keys depend on draws, so objects vary in size; the
// order of draws here fixes every later value drawn from the same generator.
void tags(Writer& w, Random& r, const std::string& name, int variant) {
  w.Key("tags").Open('{');
  w.Key("Environment").Str(r.Pick(kEnvs));
  w.Key("Name").Str(name);
  w.Key("Owner").Str(r.Pick(kTeams));
  if (r.Chance(40)) w.Key("backmeup").Str(variant ? "true" : "false");
  if (r.Chance(30))
    w.Key("kubernetes.io/cluster/eks-" + std::to_string(r.Below(100))).Str("shared");
  w.Close('}');
}

// The prefix followed by digits random lowercase hex characters.
std::string hexId(Random& r, const char* prefix, int digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string s = prefix;
  for (int i = 0; i < digits; ++i) s += kHex[r.Below(16)];
  return s;
}

void instance(Writer& w, Random& r, const std::string& name, int variant) {
  w.Key("ami").Str(hexId(r, "ami-", 17));
  w.Key("associate_public_ip_address").Bool(r.Chance(20));
  w.Key("availability_zone").Str(std::string(r.Pick(kRegions)) + "a");
  w.Key("cpu_core_count").Int(1 + static_cast<int64_t>(r.Below(16)));
  // An empty list, written as [] by an Open followed directly by a Close.
  w.Key("credit_specification").Open('[').Close(']');
  w.Key("ebs_optimized").Bool(r.Chance(50));
  // With variant 1 the instance type is fixed, so an update's before differs from its after.
  w.Key("instance_type").Str(variant ? "m5.2xlarge" : r.Pick(kInstanceTypes));
  w.Key("monitoring").Bool(r.Chance(70));
  w.Key("root_block_device").Open('[').Open('{');
  w.Key("delete_on_termination").Bool(true);
  w.Key("encrypted").Bool(r.Chance(80));
  w.Key("iops").Int(3000);
  // Throughput is either an integer or a fraction, so the numbers in the plan include both forms.
  w.Key("throughput").Num(r.Chance(50) ? "125" : "187.5");
  w.Key("volume_size").Int(8 + static_cast<int64_t>(r.Below(500)));
  w.Key("volume_type").Str("gp3");
  w.Close('}').Close(']');
  w.Key("subnet_id").Str(hexId(r, "subnet-", 17));
  tags(w, r, name, variant);
  w.Key("user_data").Null();
  w.Key("vpc_security_group_ids").Open('[');
  // n, from 1 to 3, is drawn once when the loop starts.
  for (uint64_t i = 0, n = 1 + r.Below(3); i < n; ++i) w.Str(hexId(r, "sg-", 17));
  w.Close(']');
}

// Builds a JSON document as plain text; callers write it with Str, so it appears in the plan as
// one string with its quotes and newlines escaped.
std::string policy(Random& r, const std::string& name) {
  return "{\n  \"Version\": \"2012-10-17\",\n  \"Statement\": [{\"Effect\": \"Allow\", "
         "\"Action\": [\"s3:GetObject\", \"s3:PutObject\"], \"Resource\": \"arn:aws:s3:::" +
         name + "/*\", \"Condition\": {\"NumericLessThan\": {\"s3:max-keys\": \"" +
         std::to_string(r.Below(1000)) + "\"}}}]\n}";
}

void bucket(Writer& w, Random& r, const std::string& name, int variant) {
  w.Key("acl").Str(variant ? "private" : "log-delivery-write");
  w.Key("bucket").Str(name + "-" + hexId(r, "", 8));
  w.Key("force_destroy").Bool(r.Chance(10));
  w.Key("object_lock_enabled").Null();
  w.Key("policy").Str(policy(r, name));
  tags(w, r, name, variant);
  w.Key("versioning").Open('[').Open('{');
  w.Key("enabled").Bool(true).Key("mfa_delete").Bool(false);
  w.Close('}').Close(']');
}

void securityGroup(Writer& w, Random& r, const std::string& name, int variant) {
  w.Key("description").Str(r.Pick(kDescriptions));
  w.Key("egress").Open('[').Open('{');
  w.Key("cidr_blocks").Open('[').Str("0.0.0.0/0").Close(']');
  w.Key("from_port").Int(0).Key("protocol").Str("-1").Key("to_port").Int(0);
  w.Close('}').Close(']');
  w.Key("ingress").Open('[');
  for (uint64_t i = 0, n = 1 + r.Below(4); i < n; ++i) {
    // The port is 443 half the time, otherwise in 1024..61023; one port serves as both from_port
    // and to_port.
    int64_t port = r.Chance(50) ? 443 : static_cast<int64_t>(1024 + r.Below(60000));
    w.Open('{');
    w.Key("cidr_blocks").Open('[');
    w.Str("10." + std::to_string(r.Below(256)) + ".0.0/16");
    // Variant 1 adds a second CIDR block, so before and after differ.
    if (variant) w.Str("192.168.0.0/24");
    w.Close(']');
    w.Key("description").Str(r.Pick(kDescriptions));
    w.Key("from_port").Int(port).Key("protocol").Str("tcp").Key("to_port").Int(port);
    w.Close('}');
  }
  w.Close(']');
  w.Key("name").Str(name);
  w.Key("revoke_rules_on_delete").Bool(false);
  tags(w, r, name, variant);
}

void role(Writer& w, Random& r, const std::string& name, int variant) {
  w.Key("assume_role_policy").Str(policy(r, name));
  w.Key("force_detach_policies").Bool(false);
  w.Key("max_session_duration").Int(variant ? 7200 : 3600);
  w.Key("name").Str(name);
  w.Key("path").Str("/service-role/");
  w.Key("permissions_boundary").Null();
  tags(w, r, name, variant);
}

void disk(Writer& w, Random& r, const std::string& name, int variant) {
  w.Key("description").Str(r.Pick(kDescriptions));
  w.Key("labels").Open('{');
  w.Key("env").Str(r.Pick(kEnvs)).Key("team-name").Str(r.Pick(kTeams));
  w.Close('}');
  w.Key("name").Str(name);
  w.Key("physical_block_size_bytes").Int(4096);
  // The base plus a draw below 900000000000 gives a twelve-digit number in
  // 100000000000..999999999999.
  w.Key("project_number").Int(100000000000 + static_cast<int64_t>(r.Below(900000000000)));
  // Variant 1 fixes the size at 200; otherwise it is in 10..199.
  w.Key("size").Int(variant ? 200 : 10 + static_cast<int64_t>(r.Below(190)));
  w.Key("type").Str("pd-ssd");
  w.Key("zone").Str("asia-northeast1-b");
}

void storageAccount(Writer& w, Random& r, const std::string& name, int variant) {
  w.Key("account_replication_type").Str(variant ? "GRS" : "LRS");
  w.Key("account_tier").Str("Standard");
  w.Key("enable_https_traffic_only").Bool(true);
  w.Key("location").Str("westeurope");
  w.Key("min_tls_version").Str("TLS1_2");
  w.Key("name").Str(name);
  w.Key("network_rules").Open('[').Open('{');
  w.Key("bypass").Open('[').Str("AzureServices").Close(']');
  w.Key("default_action").Str("Deny");
  w.Key("ip_rules").Open('[').Close(']');
  w.Close('}').Close(']');
  // Written through Num as 7 or 0.5, so this field is sometimes fractional.
  w.Key("queue_retention_days").Num(r.Chance(50) ? "7" : "0.5");
  tags(w, r, name, variant);
}

// Pick chooses uniformly among these six kinds.
const Kind kKinds[] = {
    {"aws_instance", "registry.terraform.io/hashicorp/aws", instance},
    {"aws_s3_bucket", "registry.terraform.io/hashicorp/aws", bucket},
    {"aws_security_group", "registry.terraform.io/hashicorp/aws", securityGroup},
    {"aws_iam_role", "registry.terraform.io/hashicorp/aws", role},
    {"google_compute_disk", "registry.terraform.io/hashicorp/google", disk},
    {"azurerm_storage_account", "registry.terraform.io/hashicorp/azurerm", storageAccount},
};

struct Resource {
  // index holds JSON text such as 0 or "blue" with its quotes, written through Raw; empty means
  // the resource has no index.
  std::string address, module, name, index;  // index: JSON text, or empty
  const Kind* kind;
  // Drawn from the generator's stream; the values of this resource come only from it.
  uint64_t seed;
};

// The values object of a resource: the same seed and variant give the same
// values, so before, after and planned values can each be written afresh.
void values(Writer& w, const Resource& res, int variant) {
  // A fresh generator from the resource's own seed each time, so writing the same resource with
  // the same variant again repeats every value and draws nothing from the main stream.
  Random r(res.seed);
  w.Open('{');
  w.Key("id").Str(hexId(r, "", 12));
  res.kind->values(w, r, res.name, variant);
  w.Close('}');
}

void resourceBody(Writer& w, const Resource& res) {
  w.Key("address").Str(res.address);
  if (!res.module.empty()) w.Key("module_address").Str(res.module);
  w.Key("mode").Str("managed");
  w.Key("type").Str(res.kind->type);
  w.Key("name").Str(res.name);
  if (!res.index.empty()) w.Key("index").Raw(res.index);
  w.Key("provider_name").Str(res.kind->provider);
}

void plannedValue(Writer& w, const Resource& res) {
  w.Open('{');
  resourceBody(w, res);
  // Types starting with 'a' (the aws and azurerm kinds) get schema version 1, the google kind 0.
  w.Key("schema_version").Int(res.kind->type[0] == 'a' ? 1 : 0);
  w.Key("values");
  values(w, res, 0);
  w.Key("sensitive_values").Open('{').Key("tags").Open('{').Close('}').Close('}');
  w.Close('}');
}

void resourceChange(Writer& w, const Resource& res, Random& r) {
  static const char* const kActions[][2] = {{"create", nullptr},
                                            {"no-op", nullptr},
                                            {"update", nullptr},
                                            {"delete", nullptr},
                                            {"delete", "create"}};
  static const int kWeights[] = {55, 25, 10, 5, 5};
  int a = 0;
  // A roll in 0..99 loses each weight in turn until it falls below the current one: roll 85
  // becomes 30 (a = 1), then 5 (a = 2), and 5 < 10 picks update. The weights sum to 100, so a
  // stays within 0..4.
  for (int roll = static_cast<int>(r.Below(100)); roll >= kWeights[a]; roll -= kWeights[a]) ++a;
  // a == 2 is an update; updates and replacements write their before side with variant 1.
  const bool creates = a == 0, deletes = a == 3, replaces = a == 4;
  w.Open('{');
  resourceBody(w, res);
  w.Key("change").Open('{');
  w.Key("actions").Open('[').Str(kActions[a][0]);
  if (kActions[a][1] != nullptr) w.Str(kActions[a][1]);
  w.Close(']');
  w.Key("before");
  if (creates) {
    w.Null();
  } else {
    values(w, res, a == 2 || replaces ? 1 : 0);
  }
  w.Key("after");
  if (deletes) {
    w.Null();
  } else {
    // After always uses variant 0, so it matches the resource's planned values.
    values(w, res, 0);
  }
  w.Key("after_unknown").Open('{');
  // arn and id are marked unknown only when a new object appears, on create or replace.
  if (creates || replaces) w.Key("arn").Bool(true).Key("id").Bool(true);
  w.Key("tags_all").Open('{').Close('}');
  w.Close('}');
  w.Key("before_sensitive").Bool(false);
  w.Key("after_sensitive").Open('{').Key("tags").Open('{').Close('}').Close('}');
  w.Close('}');
  // Only replacements carry an action reason.
  if (replaces) w.Key("action_reason").Str("replace_because_cannot_update");
  w.Close('}');
}

// Planned values and resource changes grow side by side until the budget is
// used up.
struct Generator {
  // planned appends to pv and changes to rc; these writers keep references to those strings.
  Generator(uint64_t seed, uint64_t budget, bool pretty)
      : r(seed), budget(budget), planned(pv, pretty), changes(rc, pretty) {}

  // Checked only between resources, so the two parts together may exceed the budget by one
  // resource, which is why the result can be slightly larger than SIZE.
  bool full() const { return pv.size() + rc.size() >= budget; }

  void resource(const std::string& module) {
    const Kind& kind = r.Pick(kKinds);
    std::string_view type = kind.type;
    // The type after its first underscore plus a counter that starts at 1: the seventh resource,
    // if it is an S3 bucket, becomes s3_bucket_7, so names never repeat.
    std::string name = std::string(type.substr(type.find('_') + 1)) + "_" + std::to_string(++count);
    Resource res{"", module, name, "", &kind, r.Next()};
    std::string at = std::string(kind.type) + "." + res.name;
    // About one in five resources gets an integer index 0..2, and about one in ten of the rest a
    // string key, e.g. aws_instance.instance_3[1] or ...["blue"].
    if (r.Chance(20)) {
      uint64_t i = r.Below(3);
      res.index = std::to_string(i);
      at += "[" + res.index + "]";
    } else if (r.Chance(10)) {
      const char* key = r.Chance(50) ? "blue" : "grün";
      res.index = std::string("\"") + key + "\"";
      at += "[" + res.index + "]";
    }
    // Resources in a module get the module address as prefix, e.g.
    // module.svc_2.aws_iam_role.iam_role_5.
    res.address = module.empty() ? at : module + "." + at;
    plannedValue(planned, res);
    // Both lists advance together: the planned value draws nothing from r, while the change draws
    // its action roll from it.
    resourceChange(changes, res, r);
  }

  // {"resources": [...], "address": ..., "child_modules": [...]}
  void module(const std::string& address, int levels) {
    planned.Open('{');
    planned.Key("resources").Open('[');
    // Each module takes 3 to 32 resources, fewer once the budget is used up.
    for (uint64_t i = 0, n = 3 + r.Below(30); i < n && !full(); ++i) resource(address);
    planned.Close(']');
    if (!address.empty()) planned.Key("address").Str(address);
    // Only the root has an empty address; it gets no "address" key and keeps adding child modules
    // until the budget is used up.
    if (address.empty()) {
      planned.Key("child_modules").Open('[');
      // Each child module adds at least one resource while the budget remains, so the loop ends;
      // every fourth child is two levels deep, the others one.
      for (int u = 1; !full(); ++u) module("module.svc_" + std::to_string(u), u % 4 == 0 ? 2 : 1);
      planned.Close(']');
    } else if (levels > 0 && !full()) {
      planned.Key("child_modules").Open('[');
      module(address + ".module.net", levels - 1);
      planned.Close(']');
    }
    planned.Close('}');
  }

  // The one stream that drives kinds, names, indexes, resource counts and action rolls.
  Random r;
  uint64_t budget;
  // Resources made so far; also the numeric suffix of each name.
  uint64_t count = 0;
  std::string pv, rc;
  Writer planned, changes;
};

// Everything but the two big parts, which go where the markers stand.
std::string frame(bool pretty) {
  std::string s;
  Writer w(s, pretty);
  w.Open('{');
  w.Key("format_version").Str("1.2");
  w.Key("terraform_version").Str("1.7.5");
  w.Key("variables").Open('{');
  w.Key("environment").Open('{').Key("value").Str("prod").Close('}');
  w.Key("instance_count").Open('{').Key("value").Int(3).Close('}');
  w.Key("owners").Open('{').Key("value").Open('[').Str("platform").Str("données").Close(']');
  w.Close('}').Close('}');
  w.Key("planned_values").Open('{');
  w.Key("outputs").Open('{');
  w.Key("bucket_arn").Open('{').Key("sensitive").Bool(false).Close('}');
  w.Key("db_password").Open('{').Key("sensitive").Bool(true).Key("value").Str("hunter2");
  w.Key("type").Str("string").Close('}');
  w.Close('}');
  // One marker byte, written through Raw so it stays unescaped, where the root module's text is
  // spliced in by main; \x02 below does the same for the resource changes.
  w.Key("root_module").Raw("\x01");
  w.Close('}');
  w.Key("resource_changes").Raw("\x02");
  w.Key("output_changes").Open('{').Key("bucket_arn").Open('{');
  w.Key("actions").Open('[').Str("create").Close(']');
  w.Key("before").Null().Key("after_unknown").Bool(true);
  w.Key("before_sensitive").Bool(false).Key("after_sensitive").Bool(false);
  w.Close('}').Close('}');
  w.Key("configuration").Open('{').Key("provider_config").Open('{');
  w.Key("aws").Open('{').Key("name").Str("aws");
  w.Key("full_name").Str("registry.terraform.io/hashicorp/aws");
  w.Key("version_constraint").Str("~> 5.0");
  w.Key("expressions").Open('{').Key("region").Open('{').Key("constant_value").Str("eu-west-1");
  w.Close('}').Close('}').Close('}').Close('}');
  w.Key("root_module").Open('{').Close('}').Close('}');
  w.Key("timestamp").Str("2026-04-01T09:27:13Z");
  w.Key("applyable").Bool(true).Key("complete").Bool(true).Key("errored").Bool(false);
  w.Close('}');
  // The file ends with a line break.
  s += '\n';
  return s;
}

// Leading decimal digits followed by a unit that must match the table exactly, case included: 5M
// gives 5000000, 2MiB gives 2097152, while 5m or a missing number is rejected.
bool parseSize(std::string_view s, uint64_t& out) {
  size_t i = 0;
  uint64_t n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + (s[i] - '0');
  if (i == 0) return false;
  std::string_view unit = s.substr(i);
  const std::pair<std::string_view, uint64_t> kUnits[] = {
      {"", 1},           {"K", 1000},        {"KB", 1000},     {"M", 1000000},   {"MB", 1000000},
      {"G", 1000000000}, {"GB", 1000000000}, {"KiB", 1 << 10}, {"MiB", 1 << 20}, {"GiB", 1 << 30}};
  for (const auto& [name, factor] : kUnits) {
    if (unit == name) {
      out = n * factor;
      return true;
    }
  }
  return false;
}

struct Options {
  uint64_t size = 0;
  uint64_t seed = 1;
  bool pretty = false;
  const char* out = nullptr;
};

// The first argument that parses as a size becomes SIZE; a second size, an unknown argument, or
// --seed or -o with no value after it fails.
bool parseArgs(int argc, char** argv, Options& o) {
  bool have_size = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--pretty") {
      o.pretty = true;
    } else if (a == "--seed" && i + 1 < argc) {
      o.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "-o" && i + 1 < argc) {
      o.out = argv[++i];
    } else if (!have_size && parseSize(a, o.size)) {
      have_size = true;
    } else {
      return false;
    }
  }
  // SIZE is the only required argument.
  return have_size;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, o)) {
    std::fprintf(stderr, "usage: %s SIZE [--seed N] [--pretty] [-o FILE]\n", argv[0]);
    return 2;
  }
  const std::string outer = frame(o.pretty);
  // The frame's length without its two marker bytes, which are not written.
  const uint64_t fixed = outer.size() - 2;
  // The budget is what SIZE leaves after the frame; with 0 the first full() check already holds,
  // so the root module and the change list stay empty.
  Generator g(o.seed, o.size > fixed ? o.size - fixed : 0, o.pretty);
  // module() writes only into planned, so the change list is opened and closed here, around every
  // resourceChange call.
  g.changes.Open('[');
  g.module("", 0);
  g.changes.Close(']');

  FILE* f = o.out ? std::fopen(o.out, "wb") : stdout;
  if (f == nullptr) {
    std::perror(o.out);
    return 1;
  }
  // Writes the frame up to the first marker, the planned values, the frame between the markers,
  // the changes, then the rest, leaving out both marker bytes.
  size_t a = outer.find('\x01'), b = outer.find('\x02');
  std::fwrite(outer.data(), 1, a, f);
  std::fwrite(g.pv.data(), 1, g.pv.size(), f);
  std::fwrite(outer.data() + a + 1, 1, b - a - 1, f);
  std::fwrite(g.rc.data(), 1, g.rc.size(), f);
  std::fwrite(outer.data() + b + 1, 1, outer.size() - b - 1, f);
  // stdout is flushed but never closed; a file is closed, and either step failing is reported.
  if (std::fflush(f) != 0 || (f != stdout && std::fclose(f) != 0)) {
    std::perror(o.out ? o.out : "stdout");
    return 1;
  }
  // The byte count equals what was written: frame without markers plus both generated parts.
  std::fprintf(stderr, "%llu resources, %zu bytes\n", static_cast<unsigned long long>(g.count),
               outer.size() - 2 + g.pv.size() + g.rc.size());
  return 0;
}
