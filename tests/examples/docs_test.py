#!/usr/bin/env python3
"""Runs the examples of docs/functions.md and docs/authoring.md and compares
their results.

  docs_test.py <planwarden>

docs/functions.md opens with a JSON sample document, and its examples are
indented lines of the form

    {{ template }}     result

Lines with a note in parentheses after the result (results in no fixed
order, a trailing line break) are skipped.

docs/authoring.md has two kinds of examples:

- A table that follows a ```json block directly (blank lines between them
  allowed) runs against that document. Each row whose first cell is a
  template in backticks is an example: the second cell starts with the
  result in backticks, or with the word "error" for a template whose
  execution fails. "\\|" in a cell stands for "|".
- A fenced block without a language (or "text") that starts with "Policy
  violations:" or "All policy checks passed." is the output of the stage
  command on the latest ```yaml block that has a stage key and the latest
  ```json block before it.

Each template becomes the condition of one rule; the rule's deny message
prints the condition's output, so the violation report shows what each
example printed.
"""

import json
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
FUNCTIONS = ROOT / "docs" / "functions.md"
AUTHORING = ROOT / "docs" / "authoring.md"
INDENTED = re.compile(r"^    (\[?\{\{.*\}\}\]?)\s{2,}(\S.*?)\s*$")
STAGE = re.compile(r"^(pre_plan|pre_apply|post_apply|pre_destroy):", re.M)
OUTPUTS = ("Policy violations:", "All policy checks passed.")
ERROR = object()
failures = []


def function_examples(text):
    sample = re.search(r"```json\n(.*?)```", text, re.S).group(1)
    out = []
    for line in text.split("\n"):
        m = INDENTED.match(line)
        if m and not m.group(2).endswith(")"):
            out.append((sample, m.group(1), m.group(2)))
    return out


def cells(line):
    return [c.strip().replace("\\|", "|") for c in re.split(r"(?<!\\)\|", line.strip()[1:-1])]


def authoring_examples(text):
    """(document, template, result or ERROR) for the table rows, and
    (policy, document, output) for the policy runs."""
    rows, runs = [], []
    lines = text.split("\n")
    document = policy = table_data = None
    i = 0
    while i < len(lines):
        fence = re.match(r"^```(\w*)\s*$", lines[i])
        if fence:
            j = lines.index("```", i + 1)
            body = "\n".join(lines[i + 1:j]) + "\n"
            lang = fence.group(1)
            table_data = None
            if lang == "json":
                document = table_data = body
            elif lang == "yaml" and STAGE.search(body):
                policy = body
            elif lang in ("", "text") and body.startswith(OUTPUTS):
                runs.append((policy, document, body))
            i = j + 1
            continue
        if lines[i].startswith("|") and table_data:
            while i < len(lines) and lines[i].startswith("|"):
                row = cells(lines[i])
                m = re.match(r"^`(.*\{\{.*)`$", row[0])
                if m:
                    want = re.match(r"^`([^`]*)`", row[1])
                    if want:
                        rows.append((table_data, m.group(1), want.group(1)))
                    elif row[1].startswith("error"):
                        rows.append((table_data, m.group(1), ERROR))
                    else:
                        failures.append(f"{m.group(1)}: no result in {row[1]!r}")
                i += 1
            table_data = None
            continue
        if lines[i].strip():
            table_data = None
        i += 1
    return rows, runs


def rule(i, template):
    # The markers keep the output from ever being "true", and show white space.
    return (f"  - name: example_{i}\n    description: Example.\n"
            f"    condition: {json.dumps('<<' + template + '>>')}\n"
            f"    deny_message: '{{{{ . }}}}'\n")


def run(pw, policy, document, stage="pre_plan"):
    with tempfile.TemporaryDirectory() as d:
        pathlib.Path(d, "p.yaml").write_text(policy)
        pathlib.Path(d, "in.json").write_text(document)
        return subprocess.run([pw, stage.replace("_", "-"), "p.yaml", "in.json"], cwd=d, capture_output=True, text=True)


def check_printed(pw, page, examples):
    """Runs every example whose result is printed output, one policy per document."""
    by_document = {}
    for document, template, want in examples:
        if want is not ERROR:
            by_document.setdefault(document, []).append((template, want))
    for document, cases in by_document.items():
        r = run(pw, "pre_plan:\n" + "".join(rule(i, t) for i, (t, _) in enumerate(cases)), document)
        got = dict(re.findall(r"^- Rule: example_(\d+)\n  Description: Example\.\n  Message: <<(.*?)>>\n", r.stdout, re.M | re.S))
        if not got:
            # One of them stopped the stage: run them one by one to name it.
            for template, _ in cases:
                r = run(pw, "pre_plan:\n" + rule(0, template), document)
                if r.returncode != 1 or "Message: <<" not in r.stdout:
                    failures.append(f"{page}: {template}\n  does not run: {r.stderr.strip().splitlines()[0]}")
            continue
        for i, (template, want) in enumerate(cases):
            if got.get(str(i)) != want:
                failures.append(f"{page}: {template}\n  documented: {want}\n  printed:    {got.get(str(i))}")


def check_errors(pw, page, examples):
    for document, template, want in examples:
        if want is ERROR:
            r = run(pw, "pre_plan:\n" + rule(0, template), document)
            if r.returncode != 1 or "[RULE_EXECUTION]" not in r.stderr:
                failures.append(f"{page}: {template}\n  documented: an execution error\n  got: {r.stdout.strip()} {r.stderr.strip()}")


def check_runs(pw, page, runs):
    for policy, document, want in runs:
        if policy is None or document is None:
            failures.append(f"{page}: output without a policy and a document before it:\n{want}")
            continue
        r = run(pw, policy, document, STAGE.search(policy).group(1))
        status = 0 if want.startswith(OUTPUTS[1]) else 1
        if (r.returncode, r.stdout.rstrip("\n")) != (status, want.rstrip("\n")):
            failures.append(f"{page}: policy\n{policy}  documented ({status}):\n{want}  printed ({r.returncode}):\n{r.stdout}{r.stderr}")


def main():
    pw = str(pathlib.Path(sys.argv[1]).resolve())
    functions = function_examples(FUNCTIONS.read_text())
    check_printed(pw, "functions.md", functions)
    rows, runs = authoring_examples(AUTHORING.read_text())
    check_printed(pw, "authoring.md", rows)
    check_errors(pw, "authoring.md", rows)
    check_runs(pw, "authoring.md", runs)
    if not rows or not runs:
        failures.append("authoring.md: no table examples or no policy runs found")
    for f in failures:
        print(f)
    print(f"{len(functions)} examples of docs/functions.md, {len(rows)} table rows and {len(runs)} policy runs "
          f"of docs/authoring.md:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
