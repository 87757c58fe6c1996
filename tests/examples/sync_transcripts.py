#!/usr/bin/env python3
"""Keeps the example transcripts in step with examples/policies.

The cases of tests/cli/cases/examples_*.transcript run the stage commands on
the example policies. The transcript harness runs every case in a fresh
directory, so each case carries copies of the files it needs; those
copies must equal the files under examples/policies.

  sync_transcripts.py           check: every copied file equals its original,
                                and every policy and input is used by some case
                                (but inputs/kinds, which library_test.py runs)
  sync_transcripts.py --write   rewrite the copied files from the originals
                                (arguments and expected output stay as written)
"""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples" / "policies"
CASES = ROOT / "tests" / "cli" / "cases"


def escape(line):
    return "@" + line if line.startswith("@@") else line


def unescape(line):
    return line[1:] if line.startswith("@@@") else line


def parse(text):
    """Yields (case name, [(file path, start, end, noeol)]) with start/end as
    line indexes of each file's content."""
    lines = text.split("\n")
    cases = []
    current = None
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("@@ case "):
            current = {"name": line[8:], "files": []}
            cases.append(current)
        elif line.startswith("@@ file ") and current is not None:
            words = line[8:].split()
            start = i + 1
            end = start
            while end < len(lines) and not lines[end].startswith("@@ "):
                end += 1
            current["files"].append((words[0], start, end, words[-1] == "noeol"))
            i = end
            continue
        i += 1
    return lines, cases


def original(path):
    p = EXAMPLES / path
    return p.read_text() if p.is_file() else None


def copied(lines, start, end, noeol):
    body = "\n".join(unescape(l) for l in lines[start:end])
    return body if noeol else body + "\n"


def check():
    problems = []
    used = set()
    transcripts = sorted(CASES.glob("examples_*.transcript"))
    if not transcripts:
        problems.append("no tests/cli/cases/examples_*.transcript")
    for t in transcripts:
        lines, cases = parse(t.read_text())
        for case in cases:
            for path, start, end, noeol in case["files"]:
                want = original(path)
                if want is None:
                    problems.append(f"{t.name}: case {case['name']!r}: examples/policies/{path} does not exist")
                    continue
                if copied(lines, start, end, noeol) != want:
                    problems.append(f"{t.name}: case {case['name']!r}: {path} differs from examples/policies/{path}")
                used.add(path)
    # inputs/kinds is run by library_test.py on every policy.
    # The test files (tests/*_test.yaml) are run by planwarden-test instead.
    everything = {str(p.relative_to(EXAMPLES)) for p in EXAMPLES.rglob("*")
                  if p.is_file() and p.suffix in (".yaml", ".yml", ".json")
                  and p.parent.name not in ("kinds", "tests")}
    for path in sorted(everything - used):
        problems.append(f"examples/policies/{path} is used by no example transcript")
    for p in problems:
        print(p)
    if problems:
        print("run tests/examples/sync_transcripts.py --write after changing an example")
        return 1
    print(f"{len(used)} example files match their copies in the transcripts")
    return 0


def write():
    for t in sorted(CASES.glob("examples_*.transcript")):
        lines, cases = parse(t.read_text())
        out = []
        pos = 0
        for path, start, end, _ in (f for case in cases for f in case["files"]):
            out.extend(lines[pos:start - 1])
            want = original(path)
            if want is None:
                out.extend(lines[start - 1:end])
            else:
                noeol = not want.endswith("\n")
                out.append(f"@@ file {path}" + (" noeol" if noeol else ""))
                out.extend(escape(l) for l in (want if noeol else want[:-1]).split("\n"))
            pos = end
        out.extend(lines[pos:])
        t.write_text("\n".join(out))
    return check()


if __name__ == "__main__":
    sys.exit(write() if sys.argv[1:] == ["--write"] else check())
