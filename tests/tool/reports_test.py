#!/usr/bin/env python3
"""planwarden-test's JUnit report and test-file schema, against real readers.

  reports_test.py PLANWARDEN_TEST

- A run with passing and failing cases, an invalid test file and coverage
  that fails writes a JUnit file that xmllint validates against
  schema/junit.xsd, and that Python's XML reader reads back with the counts,
  names and messages of the run.
- schema/planwarden-test.schema.json accepts every test file of the example
  library, and each test file of the table below exactly when
  planwarden-test reads it.
- The worked example of docs/authoring.md ("A misspelt field") prints what
  the guide shows, with the misspelt field and with it fixed.

Needs xmllint (libxml2-utils), python3-jsonschema and python3-yaml: without
them the test says so and is skipped.
"""
import json
import re
import pathlib
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

try:
    import jsonschema
    import yaml
except ImportError as e:
    print(f"SKIPPED: {e.name} is not installed (scripts/install-deps installs it)")
    sys.exit(77)
if shutil.which("xmllint") is None:
    print("SKIPPED: xmllint is not installed (scripts/install-deps installs libxml2-utils)")
    sys.exit(77)

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = sys.argv[1]
problems = []

POLICY = """pre_apply:
  - name: has_x
    description: d
    condition: "{{ if .x }}true{{ end }}"
    deny_message: "no x & <no y>"
  - name: always
    description: d
    condition: "true"
    deny_message: never
"""


def run(cwd, *args):
    return subprocess.run([TOOL, *args], cwd=cwd, capture_output=True, text=True)


def check_junit(tmp):
    (tmp / "p.yaml").write_text(POLICY)
    (tmp / "a_test.yaml").write_text(
        "policy: p.yaml\ncases:\n"
        "  - {name: passes <&>, json: '{\"x\": 1}', fails: []}\n"
        "  - {name: fails, json: '{}', fails: []}\n")
    (tmp / "b_test.yaml").write_text("policy: p.yaml\ncases: [{name: c, jsn: '{}'}]\n")
    r = run(tmp, "--junit", "report.xml", "--require-coverage")
    if r.returncode != 1:
        problems.append(f"junit run exited {r.returncode}:\n{r.stdout}{r.stderr}")
    report = tmp / "report.xml"
    v = subprocess.run(["xmllint", "--noout", "--schema", str(ROOT / "schema" / "junit.xsd"),
                        str(report)], capture_output=True, text=True)
    if v.returncode != 0:
        problems.append("xmllint rejects the report:\n" + v.stderr + report.read_text())
        return
    root = ET.parse(report).getroot()
    got = {k: root.get(k) for k in ("tests", "failures", "errors")}
    if got != {"tests": "4", "failures": "2", "errors": "1"}:
        problems.append(f"testsuites counts {got}")
    cases = {(c.get("classname"), c.get("name")): c for c in root.iter("testcase")}
    want = {("a_test.yaml", "passes <&>"), ("a_test.yaml", "fails"),
            ("b_test.yaml", "(test file)"),
            ("coverage of p.yaml", "pre_apply always: never seen failing")}
    if set(cases) != want:
        problems.append(f"testcases {sorted(cases)}")
        return
    failure = cases[("a_test.yaml", "fails")].find("failure")
    if failure is None or "no x & <no y>" not in failure.text:
        problems.append("the failure does not carry the deny message")
    error = cases[("b_test.yaml", "(test file)")].find("error")
    if error is None or 'unknown key "jsn"' not in error.get("message"):
        problems.append("the invalid test file is not an error with its message")
    if cases[("a_test.yaml", "passes <&>")].find("failure") is not None:
        problems.append("a passing case has a failure")


# (what it shows, test file text, whether planwarden-test reads it)
CASE = "  - name: c\n    json: '{}'\n"
TABLE = [
    ("a case with fails", "policy: p.yaml\ncases:\n" + CASE + "    fails: []\n", True),
    ("one failing rule as a text, messages as a list",
     "policy: p.yaml\ncases:\n" + CASE + "    fails: has_x\n    messages: {has_x: [a, b]}\n", True),
    ("an error with its text", "policy: p.yaml\nstage: pre-apply\ncases:\n" + CASE +
     "    error: RULE_EXECUTION\n    error_contains: nil\n", True),
    ("an inline document", "policy: p.yaml\ncases:\n  - name: c\n    document: {a: [1, b]}\n"
     "    fails: []\n", True),
    ("no cases", "policy: p.yaml\ncases: []\n", False),
    ("no policy", "cases:\n" + CASE + "    fails: []\n", False),
    ("an unknown key", "policy: p.yaml\ncases:\n" + CASE + "    fail: []\n", False),
    ("no input", "policy: p.yaml\ncases:\n  - name: c\n    fails: []\n", False),
    ("two inputs", "policy: p.yaml\ncases:\n" + CASE + "    input: a.json\n    fails: []\n", False),
    ("no expectation", "policy: p.yaml\ncases:\n" + CASE, False),
    ("fails and error", "policy: p.yaml\ncases:\n" + CASE + "    fails: []\n    error: INPUT_PARSE\n",
     False),
    ("an unknown code", "policy: p.yaml\ncases:\n" + CASE + "    error: BAD\n", False),
    ("messages with an error", "policy: p.yaml\ncases:\n" + CASE +
     "    error: INPUT_PARSE\n    messages: {a: b}\n", False),
    ("a bad stage", "policy: p.yaml\nstage: apply\ncases:\n" + CASE + "    fails: []\n", False),
    ("an empty name", "policy: p.yaml\ncases:\n  - name: ''\n    json: '{}'\n    fails: []\n", False),
]


def check_schema(tmp):
    schema = json.loads((ROOT / "schema" / "planwarden-test.schema.json").read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    examples = sorted((ROOT / "examples" / "policies").rglob("*_test.yaml"))
    if not examples:
        problems.append("no example test files")
    for f in examples:
        for e in validator.iter_errors(yaml.safe_load(f.read_text())):
            problems.append(f"{f.relative_to(ROOT)}: {e.message}")
    (tmp / "p.yaml").write_text(POLICY)
    for what, text, reads in TABLE:
        (tmp / "t_test.yaml").write_text(text)
        r = run(tmp, "t_test.yaml")
        # A test file that reads runs its case: its first line names it.
        tool_reads = re.match(r"(ok  |FAIL) t_test\.yaml:\d+: c\n", r.stdout) is not None
        schema_takes = validator.is_valid(yaml.safe_load(text))
        if tool_reads != reads:
            problems.append(f"{what}: planwarden-test {'reads' if tool_reads else 'refuses'} it:\n"
                            + r.stdout)
        if schema_takes != reads:
            problems.append(f"{what}: the schema {'takes' if schema_takes else 'refuses'} it")


def check_docs(tmp):
    text = (ROOT / "docs" / "authoring.md").read_text()
    chapter = text[text.index("### A misspelt field"):text.index("### Why a case failed")]
    explained = re.search(r"```\n\$ planwarden-test (.*?)\n(.*?)\.\.\.\n```",
                          text[text.index("### Why a case failed"):], re.S)
    blocks = re.findall(r"```(\w*)\n(.*?)```", chapter, re.S)
    policy, plan, _, test, misspelt, fixed = (b[1] for b in blocks)
    (tmp / "policies" / "tests").mkdir(parents=True)
    (tmp / "policies" / "deletes.yaml").write_text(policy)
    (tmp / "policies" / "tests" / "three_deletes.json").write_text(plan)
    (tmp / "policies" / "tests" / "deletes_test.yaml").write_text(test)
    # The trace the guide shows is how the report of --explain begins.
    r = run(tmp, *explained.group(1).split())
    if not r.stdout.startswith(explained.group(2)):
        problems.append(f"docs/authoring.md: --explain prints\n{r.stdout}instead of\n"
                        f"{explained.group(2)}...")
    for want, status in ((misspelt, 1), (fixed, 0)):
        r = run(tmp, "policies")
        if r.stdout != want or r.returncode != status:
            problems.append(f"docs/authoring.md: the example prints\n{r.stdout}instead of\n{want}")
        (tmp / "policies" / "deletes.yaml").write_text(policy.replace(".change.action)",
                                                                      ".change.actions)"))


for check in (check_junit, check_schema, check_docs):
    with tempfile.TemporaryDirectory() as d:
        check(pathlib.Path(d))
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
