#!/usr/bin/env python3
"""Every example policy refuses the wrong kind of input document.

  library_test.py <planwarden>

- The first rule of every policy in examples/policies, and of the demo
  policy, is input_document_kind, written the same in every file but for
  the kind it expects ($want), which follows the stage; the authoring guide
  shows the same rule.
- Every policy runs on each document of examples/policies/inputs/kinds: one
  of the kind its stage reads passes every rule; any other ends in exactly
  one violation, of the first rule, naming what was found. So do the
  failing inputs of a plan, a state and a configuration policy, given to
  the policies of the other stages. A document whose
  top level is not an object stops the stage at the first rule that reads a
  field of it: an error, and a failed run all the same.
"""

import pathlib
import re
import subprocess
import sys

import yaml

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
KINDS = EXAMPLES / "policies" / "inputs" / "kinds"
GUIDE = ROOT / "docs" / "authoring.md"
WANT = {"pre_plan": "configuration", "pre_apply": "plan", "post_apply": "state", "pre_destroy": "state"}
KIND_RULE = "input_document_kind"

# document: (the kind it is, what the first rule says it found)
DOCUMENTS = {
    "plan-empty.json": ("plan", "a plan (planned_values, resource_changes)"),
    "state.json": ("state", "a state (values.root_module)"),
    "state-empty.json": ("state", "a state without resources (format_version only)"),
    "state-empty-versioned.json": ("state", "a state without resources (format_version only)"),
    "configuration.json": ("configuration", "a configuration (JSON syntax)"),
    "planned-values.json": (None, "a module listing (root_module or child_modules alone)"),
    "validate.json": (None, "a document that is not a Terraform plan, state or configuration"),
}
# Failing inputs of other policies, each of one kind and full of offenders:
# a policy of another stage must still report nothing but the first rule.
OFFENDERS = {
    "../aws_encryption.fail.json": DOCUMENTS["plan-empty.json"],
    "../destroy_guard.fail.json": DOCUMENTS["state.json"],
    "../aws_configuration.fail.json": DOCUMENTS["configuration.json"],
}
NOT_AN_OBJECT = "resource-changes.json"
RULE_ERROR = "policy evaluation failed: [RULE_EXECUTION] Failed to execute rule condition\n"

failures = []


def policies():
    """(path, stage, rules) of every example policy; each has one stage."""
    for path in sorted(EXAMPLES.glob("policies/*.yaml")) + [EXAMPLES / "demo" / "policy.yaml"]:
        doc = yaml.safe_load(path.read_text())
        (stage, rules), = doc.items()
        yield path, stage, rules


def guide_copy():
    """The rule as the authoring guide shows it."""
    for block in re.findall(r"```yaml\n(.*?)```", GUIDE.read_text(), re.S):
        if f"name: {KIND_RULE}" in block:
            (stage, rules), = yaml.safe_load(block).items()
            return GUIDE, stage, rules
    failures.append(f"{GUIDE.name} shows no {KIND_RULE}")
    return GUIDE, "pre_apply", [{}]


def check_first_rules(found):
    first = None
    for path, stage, rules in found:
        rule = dict(rules[0])
        m = re.match(r'^\{\{ \$want := "(\w+)" \}\}', rule.get("condition", ""))
        if rule.get("name") != KIND_RULE or not m:
            failures.append(f"{path.name}: the first rule is not {KIND_RULE}")
            continue
        if m.group(1) != WANT[stage]:
            failures.append(f"{path.name}: $want is {m.group(1)!r}, its stage {stage} reads a {WANT[stage]}")
        rule["condition"] = rule["condition"].replace(m.group(0), '{{ $want := "" }}', 1)
        first = first or (path, rule)
        if rule != first[1]:
            failures.append(f"{path.name}: {KIND_RULE} differs from the one in {first[0].name}")


def run(stage, policy, document):
    return subprocess.run([PW, stage.replace("_", "-"), str(policy), str(KINDS / document)],
                          capture_output=True, text=True)


def check_documents(found):
    for path, stage, rules in found:
        want = WANT[stage]
        others = {d: k for d, k in OFFENDERS.items() if k[0] != want}
        for document, (kind, what) in (DOCUMENTS | others).items():
            r = run(stage, path, document)
            if kind == want:
                expected = (0, "All policy checks passed.\n", "")
            else:
                expected = (1, "Policy violations:\n"
                               f"- Rule: {KIND_RULE}\n"
                               f"  Description: {rules[0]['description']}\n"
                               f"  Message: Wrong input document: {what} was given where a {want} is read.\n\n", "")
            if (r.returncode, r.stdout, r.stderr) != expected:
                failures.append(f"{path.name} on {document}:\n  want {expected}\n  got  {(r.returncode, r.stdout, r.stderr)}")
        r = run(stage, path, NOT_AN_OBJECT)
        if (r.returncode, r.stdout) != (1, RULE_ERROR) or not r.stderr.startswith("Error: " + RULE_ERROR):
            failures.append(f"{path.name} on {NOT_AN_OBJECT}: {r.returncode} {r.stdout!r} {r.stderr!r}")


def main():
    found = list(policies())
    check_first_rules(found + [guide_copy()])
    check_documents(found)
    listed = sorted(p.name for p in KINDS.glob("*.json"))
    if listed != sorted([*DOCUMENTS, NOT_AN_OBJECT]):
        failures.append(f"{KINDS} holds {listed}")
    for f in failures:
        print(f)
    print(f"{len(found)} example policies on {len(listed)} kinds of document:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    PW = str(pathlib.Path(sys.argv[1]).resolve())
    sys.exit(main())
