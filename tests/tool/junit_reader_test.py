#!/usr/bin/env python3
"""planwarden-test's JUnit report, read by a real JUnit consumer.

  junit_reader_test.py PLANWARDEN_TEST

A run whose case names, deny messages and errors hold a tab, markup, a
message cut inside a multi-byte character and control characters writes a
report that junitparser (python3-junitparser) reads back with the names and
messages of the run, every case with its file and line, and the coverage
gaps and field misses as testcases of their own; xmllint --noout accepts it
when installed. A report that cannot be written is told before the summary
line, which stays last. The problem matcher's patterns find the failed
cases and the field misses in the report's lines.

Skipped when junitparser is not installed (scripts/install-deps installs it).
"""
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import junitparser
except ImportError:
    # Debian's package, when the interpreter running us is not Debian's own.
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import junitparser
    except ImportError:
        print("SKIPPED: junitparser is not installed (scripts/install-deps installs it)")
        sys.exit(77)

TOOL = str(pathlib.Path(sys.argv[1]).resolve())
problems = []

POLICY = """pre_apply:
  - name: cut
    description: d
    condition: >-
      {{ if .ok }}true{{ else }}{{ slice "é" 0 1 }}x{{ printf "%c" 1 }}{{ end }}
    deny_message: "{{ . }}"
  - name: typo
    description: d
    condition: "{{ if .nothere }}{{ end }}true"
    deny_message: never
  - name: bad
    description: d
    condition: "{{ if .bad }}{{ index .bad 5 }}{{ end }}true"
    deny_message: never
"""

TESTS = """policy: p.yaml
cases:
  - name: "tab\\there <&> \\"q\\""
    json: '{"ok": 1}'
    fails: []
  - name: cut message
    json: '{}'
    fails: []
  - name: an error
    json: '{"ok": 1, "bad": [1]}'
    fails: []
"""


def run(cwd, *args):
    return subprocess.run([TOOL, *args], cwd=cwd, capture_output=True)


def attrs(case):
    return case._elem.get("file"), case._elem.get("line")


def check_report(tmp, require):
    report = tmp / "report.xml"
    r = run(tmp, "--junit", str(report), *(["--require-coverage"] if require else []))
    if r.returncode != 1:
        problems.append(f"run exited {r.returncode}: {r.stdout!r}")
    if shutil.which("xmllint"):
        v = subprocess.run(["xmllint", "--noout", str(report)], capture_output=True, text=True, errors="replace")
        if v.returncode != 0:
            problems.append("xmllint --noout rejects the report:\n" + v.stderr)
    try:
        xml = junitparser.JUnitXml.fromfile(str(report))
    except Exception as e:  # an ill-formed file: the fault under test
        problems.append(f"junitparser cannot read the report: {e}")
        return
    cases = {c.name: (s.name, c) for s in xml for c in s}
    want_names = {'tab\there <&> "q"', "cut message", "an error"}
    if not want_names <= set(cases):
        problems.append(f"case names {sorted(cases)}")
        return
    for name, line in (('tab\there <&> "q"', "3"), ("cut message", "6"), ("an error", "9")):
        if attrs(cases[name][1]) != ("a_test.yaml", line):
            problems.append(f"{name!r}: file and line {attrs(cases[name][1])}")
    cut = cases["cut message"][1].result
    if not cut or "\ufffdx\\u0001" not in cut[0].message or "\ufffd" not in cut[0].text:
        problems.append(f"the cut message is not kept, replaced: {cut and cut[0].message!r}")
    err = cases["an error"][1].result
    if not err or "index out of range" not in err[0].message or "rule: bad" not in err[0].message:
        problems.append(f"the error's message is not whole: {err and err[0].message!r}")
    gaps = {n: c for n, (s, c) in cases.items() if s == "coverage"}
    miss = [c for n, c in gaps.items() if n.startswith("typo: condition line 9:23: .nothere")]
    if len(miss) != 1 or attrs(miss[0]) != ("p.yaml", "9"):
        problems.append(f"no field-miss testcase at p.yaml:9 in {sorted(gaps)}")
    if "pre_apply typo: never seen failing" not in gaps:
        problems.append(f"no coverage-gap testcase in {sorted(gaps)}")
    failed = sorted(n for n, c in gaps.items() if c.result)
    if (failed == sorted(gaps)) != require or not gaps:
        problems.append(f"with require={require} the failed coverage testcases are {failed}")


def check_matcher(tmp):
    """The problem matcher's patterns, applied to the report as the runner does."""
    root = pathlib.Path(__file__).resolve().parents[2]
    matchers = json.loads((root / ".github" / "planwarden-test-matcher.json").read_text())
    lines = run(tmp).stdout.decode(errors="replace").splitlines()
    found = []
    for m in matchers["problemMatcher"]:
        pats = m["pattern"]
        file = None
        for line in lines:
            if len(pats) == 1:
                g = re.match(pats[0]["regexp"], line)
                if g:
                    found.append((g[pats[0]["file"]], g[pats[0]["line"]], None))
                continue
            g = re.match(pats[0]["regexp"], line)
            if g:
                file = g[pats[0]["file"]]
                continue
            g = re.match(pats[1]["regexp"], line) if file else None
            if g:
                found.append((file, g[pats[1]["line"]], g[pats[1]["column"]]))
            else:
                file = None
    want = [("a_test.yaml", "6", None), ("a_test.yaml", "9", None), ("p.yaml", "9", "23")]
    if found != want:
        problems.append(f"the problem matcher finds {found}, not {want}")


def check_unwritable(tmp):
    r = run(tmp, "--junit", str(tmp / "no" / "such" / "dir.xml"))
    lines = r.stdout.decode(errors="replace").splitlines()
    if r.returncode != 1 or len(lines) < 2 or not lines[-1].endswith(" failed") or \
            not lines[-2].startswith("cannot write the JUnit report to "):
        problems.append(f"unwritable report: exit {r.returncode}, last lines {lines[-2:]}")


with tempfile.TemporaryDirectory() as d:
    tmp = pathlib.Path(d)
    (tmp / "p.yaml").write_text(POLICY)
    (tmp / "a_test.yaml").write_text(TESTS)
    check_report(tmp, False)
    check_report(tmp, True)
    check_unwritable(tmp)
    check_matcher(tmp)
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
