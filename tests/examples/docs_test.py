#!/usr/bin/env python3
"""Runs the examples of docs/functions.md and compares their results.

  docs_test.py <planwarden>

The page opens with a JSON sample document, and its examples are indented
lines of the form

    {{ template }}     result

Each template becomes the condition of one rule; the rule's deny message
prints the condition's output, so the violation report shows what each
example printed. Lines with a note in parentheses after the result (results
in no fixed order, a trailing line break) are skipped.
"""

import json
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGE = ROOT / "docs" / "functions.md"
EXAMPLE = re.compile(r"^    (\[?\{\{.*\}\}\]?)\s{2,}(\S.*?)\s*$")


def examples(text):
    out = []
    for line in text.split("\n"):
        m = EXAMPLE.match(line)
        if m and not m.group(2).endswith(")"):
            out.append((m.group(1), m.group(2)))
    return out


def main():
    pw = str(pathlib.Path(sys.argv[1]).resolve())
    text = PAGE.read_text()
    sample = re.search(r"```json\n(.*?)```", text, re.S).group(1)
    cases = examples(text)
    rules = []
    for i, (template, _) in enumerate(cases):
        # The markers keep the output from ever being "true", and show white space.
        rules.append(f"  - name: example_{i}\n    description: Example.\n"
                     f"    condition: {json.dumps('<<' + template + '>>')}\n"
                     f"    deny_message: '{{{{ . }}}}'\n")
    with tempfile.TemporaryDirectory() as d:
        pathlib.Path(d, "p.yaml").write_text("pre_plan:\n" + "".join(rules))
        pathlib.Path(d, "in.json").write_text(sample)
        r = subprocess.run([pw, "pre-plan", "p.yaml", "in.json"], cwd=d, capture_output=True, text=True)
    got = dict(re.findall(r"^- Rule: example_(\d+)\n  Description: Example\.\n  Message: <<(.*?)>>\n", r.stdout, re.M | re.S))
    failures = 0
    if not got:
        print("no example ran:", r.stdout.strip())
        return 1
    for i, (template, want) in enumerate(cases):
        have = got.get(str(i))
        if have != want:
            failures += 1
            print(f"{template}\n  documented: {want}\n  printed:    {have}")
    print(f"{len(cases)} examples of docs/functions.md, {failures} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
