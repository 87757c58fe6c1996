// A generated policy file for lint benchmarks: rules shaped like real ones
// (tag checks, regex names, ranges over resource changes), with a few
// weaknesses mixed in so that most lint rules have something to report.
#pragma once

#include <string>

namespace planwarden::bench {

inline std::string GenerateLintPolicy(int rules) {
  static const char* const kStages[] = {"pre_plan", "pre_apply", "post_apply", "pre_destroy"};
  static const char* const kConditions[] = {
      R"('{{ if and .resource.tags (index .resource.tags "owner") }}true{{ end }}')",
      R"('{{ range .resource_changes }}{{ if regexMatch "^aws_s3_.*" .type }}{{ .name }}{{ end }}{{ end }}')",
      R"('{{ if regexMatch "^(prod|stage|dev|test|qa|uat)-[a-z0-9]+$" .name }}true{{ end }}')",
      R"('{{ if gt (len .resource_changes) 100 }}false{{ else }}true{{ end }}')",
      R"('{{ if eq .planned_values.root_module.resources.type "aws_instance" }}true{{ end }}')",
      R"('{{ length .items }} password: "hunter2"')",
  };
  std::string out;
  out.reserve(static_cast<size_t>(rules) * 260);
  int per_stage = (rules + 3) / 4;
  int made = 0;
  for (const char* stage : kStages) {
    out += stage;
    out += ":\n";
    for (int i = 0; i < per_stage && made < rules; ++i, ++made) {
      const std::string n = std::to_string(made);
      out += "  - name: rule_" + n + (made % 7 == 0 ? "_Temp" : "") + "\n";
      out +=
          "    description: " +
          std::string(made % 5 == 0 ? "checks things" : "Checks that the resources are tagged.") +
          "\n";
      out += "    condition: ";
      out += kConditions[made % 6];
      out += "\n    deny_message: 'Rule " + n + " failed: {{ . }}'\n";
      out += "    action: deny\n";
    }
  }
  return out;
}

}  // namespace planwarden::bench
