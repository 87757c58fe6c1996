#!/usr/bin/env python3
"""planwarden-test --watch, driven as a user drives it.

  watch_test.py PLANWARDEN_TEST

It starts the watch on a directory, then changes the files one at a time and
reads what each change prints: a policy saved by renaming a new file over it
(the case it breaks, only), an input file written in place (the case that
reads it), a file saved unchanged (no case, only the totals), a new test file
(its failing case), a test file that no longer reads. SIGTERM ends the watch
with status 0. Every read waits at most a few seconds and the whole run is
killed past its deadline: the test cannot hang.
"""
import os
import pathlib
import re
import selectors
import signal
import subprocess
import sys
import tempfile
import time

TOOL = os.path.abspath(sys.argv[1])
WAIT = 10  # seconds for one answer
SUMMARY = re.compile(r"^\d+ passed, \d+ failed\n$")

POLICY = """pre_apply:
  - name: small
    description: d
    condition: "{{ if le (len .items) LIMIT }}true{{ end }}"
    deny_message: "too many"
"""
TESTS = """policy: policy.yaml
cases:
  - name: two items
    document: {items: [1, 2]}
    fails: []
  - name: from a file
    input: in.json
    fails: [small]
"""


class Watch:
    def __init__(self, cwd):
        self.proc = subprocess.Popen([TOOL, "--watch", "."], cwd=cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.sel = selectors.DefaultSelector()
        self.sel.register(self.proc.stdout, selectors.EVENT_READ)
        self.buf = b""

    def line(self, deadline):
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0 or not self.sel.select(left):
                raise TimeoutError(f"no answer; so far: {self.buf!r}")
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise EOFError(f"the watch ended; so far: {self.buf!r}")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode() + "\n"

    def answer(self):
        """What one round prints, up to and with its totals line."""
        deadline = time.monotonic() + WAIT
        out = ""
        while True:
            out += self.line(deadline)
            if SUMMARY.match(out.splitlines(keepends=True)[-1]):
                return out


def expect(what, got, want):
    if got != want:
        print(f"{what}:\n--- got\n{got}--- want\n{want}")
        sys.exit(1)


def main():
    with tempfile.TemporaryDirectory() as d:
        tmp = pathlib.Path(d)
        (tmp / "policy.yaml").write_text(POLICY.replace("LIMIT", "2"))
        (tmp / "in.json").write_text('{"items": [1, 2, 3]}')
        (tmp / "p_test.yaml").write_text(TESTS)
        w = Watch(tmp)
        try:
            expect("the first run", w.answer(),
                   "ok   p_test.yaml:3: two items\nok   p_test.yaml:6: from a file\n"
                   "2 passed, 0 failed\n")
            # A stricter limit breaks the first case: only it is told.
            new = tmp / "policy.yaml.new"
            new.write_text(POLICY.replace("LIMIT", "1"))
            new.rename(tmp / "policy.yaml")
            got = w.answer()
            expect("a policy saved by rename", got.splitlines(keepends=True)[0],
                   "FAIL p_test.yaml:3: two items\n")
            expect("its totals", got.splitlines(keepends=True)[-1], "1 passed, 1 failed\n")
            if "from a file" in got:
                expect("only the case that changed", got, "(without the unchanged case)")
            # The input now holds one item: that case passes where it failed.
            (tmp / "in.json").write_text('{"items": [1]}')
            expect("an input written in place", w.answer(),
                   "FAIL p_test.yaml:6: from a file\n"
                   "    small: passed, expected to fail\n"
                   "    small: the condition printed \"true\"; trace:\n"
                   "        line 4:23: if le (len .items) 1: tested true, taken\n"
                   "        ... 2 more lines (--explain shows them)\n"
                   "0 passed, 2 failed\n")
            # Saved as it was: the cases run, nothing changed, the totals.
            (tmp / "p_test.yaml").write_text(TESTS)
            expect("a file saved unchanged", w.answer(), "0 passed, 2 failed\n")
            # Back to the first limit: both cases are told again.
            (tmp / "policy.yaml").write_text(POLICY.replace("LIMIT", "2"))
            got = w.answer()
            expect("the limit restored", got,
                   "ok   p_test.yaml:3: two items\n"
                   + got[got.index("FAIL p_test.yaml:6"):])
            # A new test file with a failing case, then one that does not read.
            (tmp / "q_test.yaml").write_text(
                "policy: policy.yaml\ncases:\n  - {name: q, json: '{\"items\": []}', fails: [small]}\n")
            expect("a new test file", w.answer().splitlines(keepends=True)[0],
                   "FAIL q_test.yaml:3: q\n")
            (tmp / "q_test.yaml").write_text("policy: policy.yaml\ncases: [{name: q}]\n")
            got = w.answer()
            if not got.startswith("FAIL q_test.yaml:") or "input" not in got:
                expect("a test file that does not read", got, "FAIL q_test.yaml:...: ...input...")
            w.proc.send_signal(signal.SIGTERM)
            status = w.proc.wait(timeout=WAIT)
            rest = w.proc.stdout.read().decode()
            expect("the status after SIGTERM", str(status), "0")
            expect("what SIGTERM prints", w.buf.decode() + rest, "")
        finally:
            if w.proc.poll() is None:
                w.proc.kill()
                w.proc.wait()
    print("watch: ok")


if __name__ == "__main__":
    main()
