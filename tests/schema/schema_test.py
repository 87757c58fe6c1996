#!/usr/bin/env python3
"""The editor schema of policy files against the policy loader itself.

  schema_test.py PLANWARDEN

- schema/policy.schema.json is a valid draft 2020-12 schema;
- every example policy validates;
- each policy of the table below is accepted by the schema exactly when the
  stage commands load it (checked by running them), so a shape the loader
  rejects is rejected by the schema too, and one it accepts is not flagged.

YAML is read as the loader reads it (YAML 1.2 plain scalars: no dates, and
only true/false as booleans); the schema sees the first document that is
not empty. Needs python3-jsonschema and python3-yaml: without them the test
says so and is skipped.
"""
import json
import re
import pathlib
import subprocess
import sys
import tempfile

try:
    import jsonschema
    import yaml
except ImportError as e:
    print(f"SKIPPED: {e.name} is not installed (scripts/install-deps installs it)")
    sys.exit(77)

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCHEMA = json.loads((ROOT / "schema" / "policy.schema.json").read_text())
EXAMPLES = ROOT / "examples" / "policies"

RULE = "    condition: 'true'\n    deny_message: no\n"

# (what it shows, policy text, whether the loader takes it)
CASES = [
    ("one rule", "pre_plan:\n  - name: a\n" + RULE, True),
    ("every stage, an empty and a null one", "pre_plan: []\npre_apply:\npost_apply:\n"
     "  - name: a\n" + RULE + "pre_destroy:\n  - name: b\n" + RULE, True),
    ("numbers and booleans as texts", "pre_plan:\n  - name: 42\n    condition: true\n"
     "    deny_message: 1.50\n    description: 7\n    action: false\n", True),
    ("a date-like name is a text", "pre_plan:\n  - name: 2024-01-01\n" + RULE, True),
    ("null description and action", "pre_plan:\n  - name: a\n" + RULE +
     "    description: null\n    action: ~\n", True),
    ("keys it does not know are ignored", "version: 2\npre_plan:\n  - name: a\n" + RULE +
     "    severity: high\n    tags: [x]\n", True),
    ("anchors and merge keys", "base: &base\n  condition: 'true'\n  deny_message: no\n"
     "pre_plan:\n  - <<: *base\n    name: a\n", True),
    ("block scalars", "pre_plan:\n  - name: a\n    condition: |\n      {{ true }}\n"
     "    deny_message: >-\n      folded\n", True),
    ("empty documents before the policy", "---\n---\npre_plan:\n  - name: a\n" + RULE, True),
    ("empty file", "", False),
    ("only a comment", "# nothing\n", False),
    ("only empty stages", "pre_plan: []\npre_apply:\n", False),
    ("a misspelt stage key", "pre-plan:\n  - name: a\n" + RULE, False),
    ("top level a list", "- pre_plan: []\n", False),
    ("top level a text", "pre_plan\n", False),
    ("stage a text", "pre_plan: none\n", False),
    ("stage a mapping", "pre_plan:\n  name: a\n  condition: 'true'\n  deny_message: no\n", False),
    ("rule a text", "pre_plan:\n  - a rule\n", False),
    ("rule a list", "pre_plan:\n  - [name, a]\n", False),
    ("null rule", "pre_plan:\n  - name: a\n" + RULE + "  -\n", False),
    ("null rule in another stage", "pre_apply:\n  -\npre_plan:\n  - name: a\n" + RULE, False),
    ("field a list", "pre_plan:\n  - name: [a]\n" + RULE, False),
    ("field a mapping", "pre_plan:\n  - name: a\n    condition: {x: 1}\n    deny_message: no\n",
     False),
    ("description a list", "pre_plan:\n  - name: a\n" + RULE + "    description: [a]\n", False),
    ("name missing", "pre_plan:\n  - condition: 'true'\n    deny_message: no\n", False),
    ("condition missing", "pre_plan:\n  - name: a\n    deny_message: no\n", False),
    ("deny message missing", "pre_plan:\n  - name: a\n    condition: 'true'\n", False),
    ("name null", "pre_plan:\n  - name: null\n" + RULE, False),
    ("name blank", "pre_plan:\n  - name: '   '\n" + RULE, False),
    ("condition of Unicode blanks", "pre_plan:\n  - name: a\n    condition: \"\\u3000\\t\\u0085\"\n"
     "    deny_message: no\n", False),
    ("deny message empty", "pre_plan:\n  - name: a\n    condition: 'true'\n    deny_message: ''\n",
     False),
    ("a faulty rule in a stage not run", "pre_plan:\n  - name: a\n" + RULE +
     "pre_destroy:\n  - name: b\n    condition: 'true'\n", False),
]


class LoaderLike(yaml.SafeLoader):
    """Plain scalars as the policy loader resolves them: no timestamps, and
    only true/false (any case) as booleans."""


LoaderLike.yaml_implicit_resolvers = {
    first: [(tag, rx) for tag, rx in resolvers
            if tag not in ("tag:yaml.org,2002:timestamp", "tag:yaml.org,2002:bool")]
    for first, resolvers in yaml.SafeLoader.yaml_implicit_resolvers.items()
}
LoaderLike.add_implicit_resolver(
    "tag:yaml.org,2002:bool",
    re.compile(r"^(?:true|True|TRUE|false|False|FALSE)$"), list("tTfF"))


def document(text):
    """The first document that is not empty, as the loader picks it."""
    for doc in yaml.load_all(text, Loader=LoaderLike):
        if doc is not None:
            return doc
    return None


def schema_accepts(validator, text):
    try:
        doc = document(text)
    except yaml.YAMLError:
        return False
    return validator.is_valid(doc)


def loader_accepts(pw, text, tmp):
    policy = pathlib.Path(tmp, "p.yaml")
    policy.write_text(text)
    pathlib.Path(tmp, "in.json").write_text("{}")
    r = subprocess.run([pw, "pre-plan", str(policy), "in.json"], cwd=tmp,
                       capture_output=True, text=True)
    return not r.stdout.startswith("failed to load policy:")


def main():
    pw = str(pathlib.Path(sys.argv[1]).resolve())
    failures = []
    jsonschema.Draft202012Validator.check_schema(SCHEMA)
    validator = jsonschema.Draft202012Validator(SCHEMA)

    examples = sorted(EXAMPLES.glob("*.yaml"))
    if not examples:
        failures.append(f"no example policies in {EXAMPLES}")
    for policy in examples:
        doc = document(policy.read_text())
        for e in validator.iter_errors(doc):
            failures.append(f"{policy.name}: {e.json_path}: {e.message}")

    with tempfile.TemporaryDirectory() as tmp:
        for what, text, accepted in CASES:
            loader = loader_accepts(pw, text, tmp)
            schema = schema_accepts(validator, text)
            if loader != accepted:
                failures.append(f"{what}: the loader {'takes' if loader else 'rejects'} it")
            if schema != loader:
                failures.append(f"{what}: the schema {'takes' if schema else 'rejects'} it, "
                                f"the loader {'takes' if loader else 'rejects'} it")
    for f in failures:
        print(f)
    print("schema checks:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
