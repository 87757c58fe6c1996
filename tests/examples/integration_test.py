#!/usr/bin/env python3
"""The CI integrations against the real executable.

  integration_test.py <planwarden>

- The GitHub Actions problem matcher (.github/planwarden-matcher.json) turns
  the violation report of every failing example input into one annotation
  per rule of the example's policy (but the first, which only fails on the
  wrong kind of document), and the passing inputs into none.
- It turns lint reports, "Error linting" lines and error lines into the
  annotations listed below.
- scripts/lint-policies, the pre-commit hook's entry, lints each file it is
  given, names the file on every line it prints, and fails when any has
  findings or cannot be linted.
- lint --dir on the example library prints exactly the findings that
  examples/policies/lint-accepted.txt accepts, the way the README's CI
  recipe compares a team's lint report with its accepted findings.
- The demo policy draws only the length findings its comment accepts, and
  reports six of its eight rules on the demo plan.
"""

import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples" / "policies"
MATCHERS = json.loads((ROOT / ".github" / "planwarden-matcher.json").read_text())["problemMatcher"]
STAGES = ("pre_plan", "pre_apply", "post_apply", "pre_destroy")
failures = []


def annotations(text):
    """(owner, file, code, message) for every annotation the matchers make,
    following the runner's rules: patterns match consecutive lines, and a
    looping last pattern goes on for as long as lines match it."""
    lines = text.split("\n")
    found = []
    for m in MATCHERS:
        pats = [re.compile(p["regexp"]) for p in m["pattern"]]
        loop = m["pattern"][-1].get("loop", False)
        i = 0
        while i < len(lines):
            groups = {}
            k = 0
            while k < len(pats) and i + k < len(lines) and pats[k].match(lines[i + k]):
                mt = pats[k].match(lines[i + k])
                for key in ("file", "code", "message"):
                    if key in m["pattern"][k]:
                        groups[key] = mt.group(m["pattern"][k][key])
                k += 1
                if k == len(pats):
                    found.append((m["owner"], groups.get("file"), groups.get("code"), groups.get("message")))
                    if loop:
                        k -= 1
                        i += 1
                        continue
                    break
            i += max(k, 1)
    return found


def expect(what, got, want):
    if got != want:
        failures.append(f"{what}:\n  got  {got}\n  want {want}")


def run(*args, cwd=None, env=None):
    return subprocess.run(list(args), cwd=cwd, env=env, capture_output=True, text=True)


def check_examples(pw):
    for policy in sorted(EXAMPLES.glob("*.yaml")):
        text = policy.read_text()  # the examples keep one stage per file
        stage = re.search(r"^(%s):" % "|".join(STAGES), text, re.M).group(1)
        names = re.findall(r"^  - name: (\S+)$", text, re.M)[1:]
        base = policy.stem
        for kind, want in (("pass", []), ("fail", names)):
            r = run(pw, stage.replace("_", "-"), policy.name, f"inputs/{base}.{kind}.json", cwd=EXAMPLES)
            got = [code for owner, _, code, msg in annotations(r.stdout + r.stderr)
                   if owner == "planwarden-violation" and msg]
            expect(f"annotations of {base}.{kind}.json", got, want)


def check_lint(pw):
    with tempfile.TemporaryDirectory() as d:
        bad = pathlib.Path(d, "bad.yaml")
        bad.write_text("pre_apply:\n  - name: Bad-Name\n    description: short\n"
                       "    condition: '{{ eq .a \"b\" }}'\n    deny_message: No.\n")
        broken = pathlib.Path(d, "broken.yml")
        broken.write_text("- just a list\n")
        clean = pathlib.Path(d, "clean.yaml")
        clean.write_text("pre_apply:\n  - name: no_deletes\n    description: Nothing may be deleted.\n"
                         "    condition: '{{ if regexMatch \"delete\" (print .resource_changes) }}no{{ else }}true{{ end }}'\n"
                         "    deny_message: No.\n")
        clean = str(clean)
        env = dict(os.environ, PLANWARDEN=pw)
        hook = str(ROOT / "scripts" / "lint-policies")

        messages = (
            "Rule name 'Bad-Name' should follow snake_case convention (lowercase with underscores)",
            "Description is very short. Consider adding more detail about the rule's purpose",
            "Description should start with a capital letter for consistency",
            "Description should end with proper punctuation for consistency")
        r = run(pw, "lint", str(bad))
        got = sorted(a for a in annotations(r.stdout) if a[0] == "planwarden-lint")
        expect("lint annotations", got,
               sorted(("planwarden-lint", str(bad), "Bad-Name", m) for m in messages))

        # The hook names the file on every line, errors included.
        missing = str(pathlib.Path(d, "missing.yaml"))
        r = run(hook, clean, str(bad), str(broken), missing, cwd=d, env=env)
        expect("lint-policies status with findings", r.returncode, 1)
        expect("lint-policies output", r.stdout.splitlines(),
               [f"{clean}: No linting issues found."] +
               [f"{bad}: - Bad-Name: {m}" for m in messages] +
               [f"{broken}: lint failed: [LINT_SYNTAX] Invalid YAML syntax in policy file",
                f"{missing}: lint failed: [FILE_SYSTEM] Failed to read policy file for linting"])
        expect("lint-policies standard error", r.stderr, "")
        got = [a for a in annotations(r.stdout) if a[0].startswith("planwarden-lint-policies")]
        expect("lint-policies annotations", got,
               [("planwarden-lint-policies", str(bad), "Bad-Name", m) for m in messages] +
               [("planwarden-lint-policies-error", str(broken), None,
                 "lint failed: [LINT_SYNTAX] Invalid YAML syntax in policy file"),
                ("planwarden-lint-policies-error", missing, None,
                 "lint failed: [FILE_SYSTEM] Failed to read policy file for linting")])
        expect("lint-policies status when clean", run(hook, clean, clean, env=env).returncode, 0)
        r = run(hook, clean, env=dict(env, PLANWARDEN=str(pathlib.Path(d, "no-such-program"))))
        expect("lint-policies without the program", (r.returncode, r.stdout.splitlines()[-1:]),
               (1, [f"{clean}: planwarden lint exited with status 127"]))

        r = run(pw, "lint", "--dir", d)
        got = [a for a in annotations(r.stdout) if a[0] == "planwarden-lint-file"]
        expect("Error linting annotation", got, [("planwarden-lint-file", "broken.yml", None,
                                                   "[LINT_SYNTAX] Invalid YAML syntax in policy file")])

        r = run(pw, "pre-plan", "missing.yaml", "plan.json", cwd=d)
        got = [a for a in annotations(r.stdout + r.stderr) if a[0] == "planwarden-error"]
        expect("error annotation", got, [("planwarden-error", None, None,
                                          "failed to load policy: [CONFIG_FILE_READ] Failed to read policy file")])

        r = run(pw, "post-apply", str(EXAMPLES / "aws_encryption.yaml"), "state.json")
        got = [a for a in annotations(r.stdout) if a[0] == "planwarden-no-stage"]
        expect("no-stage annotation", got, [("planwarden-no-stage", None, None,
                                             "No 'post_apply' stage defined in policy file. Skipping checks.")])


def check_lint_baseline(pw):
    r = run(pw, "lint", "--dir", str(EXAMPLES))
    expect("lint --dir examples/policies against lint-accepted.txt",
           (r.returncode, r.stdout), (1, (EXAMPLES / "lint-accepted.txt").read_text()))


def check_demo(pw):
    demo = ROOT / "examples" / "demo"
    r = run(pw, "lint", str(demo / "policy.yaml"))
    findings = re.findall(r"^- (\S+): (.*)$", r.stdout, re.M)
    expect("demo lint findings", [(rule, "Condition is very long" in m) for rule, m in findings],
           [(rule, True) for rule in ("input_document_kind", "require_owner_tags", "no_public_buckets", "allowed_instance_types",
                                      "no_open_ssh", "encrypted_root_volumes")])
    r = run(pw, "pre-apply", str(demo / "policy.yaml"), str(demo / "plan.json"))
    expect("demo violations", (r.returncode, re.findall(r"^- Rule: (\S+)\n.*\n  Message: (.*)$", r.stdout, re.M)), (1, [
        ("require_owner_tags", "Missing Owner or Environment tag on: aws_s3_bucket.assets"),
        ("no_public_buckets", "Public buckets are not allowed: aws_s3_bucket.assets(public-read)"),
        ("allowed_instance_types", "Instance type not approved: module.web.aws_instance.app[1]=m5.24xlarge"),
        ("no_open_ssh", "Open to SSH from the internet: aws_security_group.ssh"),
        ("encrypted_root_volumes", "Unencrypted root volume on: module.web.aws_instance.app[1]"),
        ("no_database_deletes", "Refusing to delete: aws_db_instance.orders")]))


def main():
    pw = os.path.abspath(sys.argv[1])
    check_examples(pw)
    check_lint(pw)
    check_lint_baseline(pw)
    check_demo(pw)
    for f in failures:
        print(f)
    print("integration checks:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
