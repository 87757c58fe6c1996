#!/usr/bin/env python3
"""Faults the transcripts cannot set up, against the built executable:
symbolic links, unreadable files (as another user when run as root), FIFOs
(which wait for their writer, as cat does), devices, closed or failing
standard output, a reader that goes away, files that change while they are
read, corrupted plans and a policy directory with thousands of files. Every
run must end on its own (a FIFO's once its writer has come) with status 0 or
1 (never a signal), and with the program's own message.

Usage: faults_test.py PLANWARDEN [unittest arguments]
"""
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BINARY = None
HANG_GUARD = 60  # seconds; only to turn a hang into a failure

POLICY = """pre_plan:
  - name: needs_a
    description: a must be set
    condition: '{{ if .a }}true{{ end }}'
    deny_message: 'a is missing'
"""
PLAN = '{"a": 1, "resource_changes": [{"type": "x", "change": {"actions": ["create"]}}]}'
LINT_CLEAN = """pre_plan:
  - name: require_resource_tags
    description: Every resource must carry tags.
    condition: '{{ if .a }}true{{ end }}'
    deny_message: Resources must be tagged.
"""

PASSED = "All policy checks passed.\n"
POLICY_READ = "failed to load policy: [CONFIG_FILE_READ] Failed to read policy file\n"
INPUT_READ = "failed to parse input: [FILE_SYSTEM] Failed to read input file\n"
INPUT_PARSE = "failed to parse input: [INPUT_PARSE] Failed to parse JSON input\n"
LINT_READ = "lint failed: [FILE_SYSTEM] Failed to read policy file for linting\n"
WRITE_FAILED = "Error: failed to write to standard output"


def run(args, cwd, as_user=None, binary=None, **kw):
    """Runs the executable; returns (status, stdout, stderr) as texts."""
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    if as_user is not None:
        kw["user"] = as_user
        kw["group"] = as_user
        kw["extra_groups"] = []
    p = subprocess.run([binary or BINARY] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                       timeout=HANG_GUARD, **kw)
    if p.returncode < 0:
        raise AssertionError(f"{args}: killed by signal {-p.returncode}")
    out = p.stdout.decode("utf-8", "replace") if p.stdout is not None else ""
    err = p.stderr.decode("utf-8", "replace") if p.stderr is not None else ""
    return p.returncode, out, err


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        os.chmod(self.dir, 0o755)  # readable by the unprivileged user too
        self.binary = BINARY
        self.write("p.yaml", POLICY)
        self.write("plan.json", PLAN)

    def tearDown(self):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                path = os.path.join(root, d)
                if not os.path.islink(path):
                    os.chmod(path, 0o755)
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, content, mode="w"):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        with open(self.path(name), mode) as f:
            f.write(content)

    def expect(self, args, status, stdout, as_user=None):
        got = run(args, self.dir, as_user, self.binary)
        self.assertEqual((got[0], got[1]), (status, stdout), f"args {args}, stderr {got[2]!r}")
        return got


class NotAFile(Case):
    """Links, directories, FIFOs and devices where a file is expected."""

    def setUp(self):
        super().setUp()
        os.symlink("nowhere", self.path("broken"))
        os.symlink("loop_b", self.path("loop_a"))
        os.symlink("loop_a", self.path("loop_b"))
        os.mkdir(self.path("adir"))
        os.mkfifo(self.path("fifo"))

    def test_policy_that_is_not_a_readable_file(self):
        for name in ["broken", "loop_a", "adir", "/dev/zero"]:
            self.expect(["pre-plan", name, "plan.json"], 1, POLICY_READ)

    def test_input_that_is_not_a_readable_file(self):
        for name in ["broken", "loop_a", "adir", "/dev/zero"]:
            self.expect(["pre-plan", "p.yaml", name], 1, INPUT_READ)

    def test_lint_of_what_is_not_a_readable_file(self):
        for name in ["broken", "loop_a", "adir", "/dev/zero"]:
            self.expect(["lint", name], 1, LINT_READ)

    def test_fifo_waits_for_its_writer_like_cat(self):
        # The policy, the input and a linted file alike: the run waits until
        # a writer comes, then reads to the end of what it writes.
        for args, content, want in (
                (["pre-plan", "fifo", "plan.json"], POLICY, PASSED),
                (["pre-plan", "p.yaml", "fifo"], PLAN, PASSED),
                (["lint", "fifo"], LINT_CLEAN, "No linting issues found.\n")):
            p = subprocess.Popen([self.binary] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                with self.assertRaises(subprocess.TimeoutExpired, msg=f"{args} did not wait"):
                    p.wait(timeout=0.5)
                with open(self.path("fifo"), "w") as w:
                    w.write(content)
                out, err = p.communicate(timeout=HANG_GUARD)
            finally:
                p.kill()
                p.wait()
            self.assertEqual((p.returncode, out.decode()), (0, want), f"{args}: {err!r}")

    def test_fifo_with_a_writer_that_never_closes_waits_for_it(self):
        # Held open for writing by us: the run reads until the writer closes.
        fd = os.open(self.path("fifo"), os.O_RDWR)
        p = subprocess.Popen([self.binary, "pre-plan", "p.yaml", "fifo"], cwd=self.dir,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        try:
            os.write(fd, PLAN[:10].encode())
            with self.assertRaises(subprocess.TimeoutExpired):
                p.wait(timeout=0.5)
            wfd = os.open(self.path("fifo"), os.O_WRONLY)
            os.close(fd)
            fd = -1
            os.write(wfd, PLAN[10:].encode())
            os.close(wfd)
            out, _ = p.communicate(timeout=HANG_GUARD)
        finally:
            if fd >= 0:
                os.close(fd)
            p.kill()
            p.wait()
        self.assertEqual((p.returncode, out.decode()), (0, PASSED))

    def test_links_to_files_are_followed(self):
        os.symlink("p.yaml", self.path("link.yaml"))
        os.symlink("plan.json", self.path("link.json"))
        self.expect(["pre-plan", "link.yaml", "link.json"], 0, PASSED)

    def test_directory_entries_that_are_not_readable_files(self):
        self.write("d/a.yaml", LINT_CLEAN)
        os.symlink("nowhere", self.path("d/broken.yaml"))
        os.symlink("loop.yml", self.path("d/loop.yml"))
        os.symlink("../adir", self.path("d/to_dir.yaml"))  # judged as a link: taken
        os.mkfifo(self.path("d/fifo.hcl"))  # listed, not named: refused without a wait
        os.mkdir(self.path("d/sub.yaml"))  # a real directory: skipped
        err = "[FILE_SYSTEM] Failed to read policy file for linting\n"
        self.expect(["lint", "--dir", "d"], 1,
                    "Error linting broken.yaml: " + err + "Error linting fifo.hcl: " + err +
                    "Error linting loop.yml: " + err + "Error linting to_dir.yaml: " + err +
                    "No linting issues found.\n")

    def test_dir_that_is_a_broken_or_looping_link(self):
        self.expect(["lint", "--dir", "broken"], 1,
                    "failed to read directory: open broken: no such file or directory\n")
        self.expect(["lint", "--dir", "loop_a"], 1,
                    "failed to read directory: open loop_a: too many levels of symbolic links\n")


@unittest.skipUnless(hasattr(os, "geteuid"), "needs POSIX users")
class Unreadable(Case):
    """Permission bits: as root they do not apply, so root runs us as nobody."""

    def user(self):
        if os.geteuid() != 0:
            return None
        # The other user cannot reach a build tree in a private directory, so
        # it runs a copy kept in the case's own directory, whose ancestors
        # must all be searchable.
        d = self.dir
        while d != os.path.dirname(d):
            d = os.path.dirname(d)
            if not os.stat(d).st_mode & stat.S_IXOTH:
                self.skipTest(f"{d} cannot be searched by an unprivileged user")
        self.binary = self.path("planwarden-copy")
        shutil.copy2(BINARY, self.binary)
        return 65534

    def test_unreadable_files(self):
        for name in ["p.yaml", "plan.json"]:
            os.chmod(self.path(name), 0)
        self.write("lint.yaml", LINT_CLEAN)
        os.chmod(self.path("lint.yaml"), 0)
        u = self.user()
        self.expect(["pre-plan", "p.yaml", "plan.json"], 1, POLICY_READ, u)
        self.expect_cause(["pre-plan", "p.yaml", "plan.json"], POLICY_READ.rstrip() +
                          " (file p.yaml): open p.yaml: Permission denied", u)
        os.chmod(self.path("p.yaml"), 0o644)
        self.expect(["pre-plan", "p.yaml", "plan.json"], 1, INPUT_READ, u)
        self.expect_cause(["pre-plan", "p.yaml", "plan.json"],
                          INPUT_READ.rstrip() + ": open plan.json: Permission denied", u)
        self.expect(["lint", "lint.yaml"], 1, LINT_READ, u)
        self.expect_cause(["lint", "lint.yaml"],
                          LINT_READ.rstrip() + ": open lint.yaml: Permission denied", u)

    def expect_cause(self, args, cause, user):
        """With -d, the last debug line gives the cause, the system's words included."""
        status, out, err = run(["-d"] + args, self.dir, user, self.binary)
        self.assertEqual(status, 1, args)
        self.assertRegex(err, r"(?m)^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Error cause: " +
                         re.escape(cause) + "$")

    def test_unreadable_entries_and_directories(self):
        self.write("d/a.yaml", LINT_CLEAN)
        self.write("d/b.yaml", LINT_CLEAN)
        os.chmod(self.path("d/a.yaml"), 0)
        os.mkdir(self.path("closed"), 0)
        u = self.user()
        self.expect(["lint", "--dir", "d"], 1,
                    "Error linting a.yaml: [FILE_SYSTEM] Failed to read policy file for linting\n"
                    "No linting issues found.\n", u)
        self.expect(["lint", "--dir", "closed"], 1,
                    "failed to read directory: open closed: permission denied\n", u)
        # Listable but not searchable: names are seen, files cannot be opened.
        os.chmod(self.path("d"), 0o644)
        got = run(["lint", "--dir", "d"], self.dir, u, self.binary)
        self.assertEqual(got[0], 1)
        self.assertIn("Error linting a.yaml: [FILE_SYSTEM]", got[1])
        self.assertIn("Error linting b.yaml: [FILE_SYSTEM]", got[1])


class Output(Case):
    """Standard output that is closed, full, or whose reader goes away."""

    def setUp(self):
        super().setUp()
        self.write("fail.yaml", POLICY.replace(".a", ".missing"))
        self.write("lint.yaml", "pre_plan:\n  - name: r\n    condition: 'true'\n")
        self.commands = [
            (["pre-plan", "p.yaml", "plan.json"], 0),
            (["pre-plan", "fail.yaml", "plan.json"], 1),
            (["lint", "lint.yaml"], 1),
            (["--version"], 0),
            (["--help"], 0),
        ]

    def check_failed_write(self, args, stdout, reason):
        got = run(args, self.dir, stdout=stdout)
        self.assertEqual(got[0], 1, f"{args}: {got}")
        self.assertIn(f"{WRITE_FAILED}: {reason}\n", got[2])

    def test_closed_stdout(self):
        for args, _ in self.commands:
            p = subprocess.run([BINARY] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, timeout=HANG_GUARD,
                               pass_fds=(), preexec_fn=lambda: os.close(1))
            self.assertEqual(p.returncode, 1, f"{args}: {p}")
            self.assertIn(f"{WRITE_FAILED}: Bad file descriptor\n", p.stderr.decode())

    def test_full_device(self):
        for args, _ in self.commands:
            with open("/dev/full", "w") as full:
                self.check_failed_write(args, full, "No space left on device")

    def test_reader_that_goes_away(self):
        # A report larger than a pipe holds, read for a few bytes only.
        for i in range(400):
            self.write(f"many/p{i:04d}.yaml", "pre_plan:\n  - name: r\n    condition: 'true'\n")
        p = subprocess.Popen([BINARY, "lint", "--dir", "many"], cwd=self.dir,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        p.stdout.read(16)
        p.stdout.close()
        err = p.stderr.read().decode()
        p.stderr.close()
        status = p.wait(timeout=HANG_GUARD)
        self.assertEqual(status, 1, f"ended by signal {-status}" if status < 0 else err)
        self.assertIn(f"{WRITE_FAILED}: Broken pipe\n", err)

    def test_statuses_unchanged_when_writes_succeed(self):
        for args, status in self.commands:
            self.assertEqual(run(args, self.dir)[0], status, args)


class NonBlockingOutput(Case):
    """Standard output or error handed over as a non-blocking pipe that is
    full when the run starts (a log collector that is behind), then read
    slowly: everything arrives, with the run's own status."""

    def through_full_pipe(self, args, fd):
        r, w = os.pipe()
        os.set_blocking(w, False)
        filled = 0
        try:
            while True:
                filled += os.write(w, b"." * 4096)
        except BlockingIOError:
            pass
        streams = {"stdout": w if fd == 1 else subprocess.DEVNULL,
                   "stderr": w if fd == 2 else subprocess.DEVNULL}
        p = subprocess.Popen([BINARY] + args, cwd=self.dir, stdin=subprocess.DEVNULL, **streams)
        os.close(w)
        try:
            time.sleep(1)  # full for a second
            got = bytearray()
            while True:
                piece = os.read(r, 1 << 16)
                if not piece:
                    break
                got += piece
                time.sleep(0.0005)
            status = p.wait(timeout=HANG_GUARD)
        finally:
            os.close(r)
            p.kill()
            p.wait()
        self.assertGreaterEqual(status, 0, f"{args}: ended by signal {-status}")
        return status, got[filled:].decode()

    def test_passing_run(self):
        self.assertEqual(self.through_full_pipe(["pre-plan", "p.yaml", "plan.json"], 1),
                         (0, PASSED))

    def test_large_violation_report(self):
        # About 10 MB: a deny message of 100000 lines.
        line = "x" * 99 + "\n"
        self.write("big.yaml", "pre_plan:\n  - name: big\n    description: d\n"
                   "    condition: 'false'\n"
                   f'    deny_message: "{{{{ range 100000 }}}}{line[:-1]}\\n{{{{ end }}}}"\n')
        status, out = self.through_full_pipe(["pre-plan", "big.yaml", "plan.json"], 1)
        want = ("Policy violations:\n- Rule: big\n  Description: d\n  Message: " +
                line * 100000 + "\n\n")
        self.assertEqual(status, 1)
        self.assertEqual(len(out), len(want))
        self.assertTrue(out == want, "the report differs")

    def test_error_on_stderr(self):
        status, err = self.through_full_pipe(["pre-plan", "p.yaml", "missing.json"], 2)
        self.assertEqual(status, 1)
        self.assertTrue(err.startswith("Error: failed to parse input: [FILE_SYSTEM] Failed to "
                                       "read input file\nUsage:\n"), err)
        self.assertTrue(err.endswith("help for pre-plan\n\n"), err)


class Corrupted(Case):
    """Plans cut short or mixed with what wrappers and editors add."""

    def plan_bytes(self):
        return (b'{"format_version":"1.2","planned_values":{"root_module":{"resources":['
                b'{"address":"aws_s3_bucket.b","values":{"tags":{"Name":"caf\xc3\xa9"},'
                b'"n":1.5e3,"z":null}}]}},"resource_changes":[{"address":"a","change":'
                b'{"actions":["create"],"before":null,"after":{"acl":"private"},'
                b'"after_unknown":{"id":true}}}],"a":[true,false,-0,"\\u00e9\\ud83d\\ude00"]}')

    def test_cut_anywhere(self):
        whole = self.plan_bytes()
        for cut in range(1, len(whole)):
            self.write("cut.json", whole[:cut], "wb")
            self.expect(["pre-plan", "p.yaml", "cut.json"], 1, INPUT_PARSE)
        self.write("cut.json", whole, "wb")
        self.expect(["pre-plan", "p.yaml", "cut.json"], 0, PASSED)

    def test_wrapped_and_marked(self):
        whole = self.plan_bytes()
        for bad in [
            b"Running terraform show -json...\n" + whole,
            b"::group::plan\n" + whole + b"\n::endgroup::\n",
            whole + b"\nterraform exited with status 0\n",
            b"\xef\xbb\xbf" + whole,
            b"\xff\xfe" + whole.decode().encode("utf-16-le"),
            whole[:40] + b"\0" + whole[40:],
            whole + b"\0",
            b"\0" * 64,
        ]:
            self.write("bad.json", bad, "wb")
            self.expect(["pre-plan", "p.yaml", "bad.json"], 1, INPUT_PARSE)

    def test_policy_cut_anywhere(self):
        whole = POLICY.encode()
        for cut in range(0, len(whole)):
            self.write("cut.yaml", whole[:cut], "wb")
            for args in (["pre-plan", "cut.yaml", "plan.json"], ["lint", "cut.yaml"]):
                status, out, err = run(args, self.dir)
                self.assertIn(status, (0, 1))
                self.assertTrue(out, f"{args} at {cut}: nothing on stdout; {err!r}")


class Changing(Case):
    """Files rewritten, truncated, replaced and removed while runs read them."""

    def churn(self, stop, rel, contents):
        path = self.path(rel)
        i = 0
        while not stop.is_set():
            data = contents[i % len(contents)]
            i += 1
            step = i % 4
            if step == 0:  # rewrite in place, through a moment of truncation
                with open(path, "wb") as f:
                    f.write(data[: len(data) // 2])
                    f.flush()
                    f.write(data[len(data) // 2:])
            elif step == 1:  # atomic replacement
                with open(path + ".new", "wb") as f:
                    f.write(data)
                os.replace(path + ".new", path)
            elif step == 2:  # gone for a moment
                try:
                    os.remove(path)
                except FileNotFoundError:
                    pass
            else:
                with open(path, "ab") as f:  # grows past its stat size
                    f.write(b" " * 10000)

    def run_while_churning(self, rel, contents, args, allowed, times=150):
        stop = threading.Event()
        t = threading.Thread(target=self.churn, args=(stop, rel, contents))
        t.start()
        try:
            for _ in range(times):
                status, out, err = run(args, self.dir)
                self.assertIn((status, out), allowed, err)
        finally:
            stop.set()
            t.join()

    def test_plan_changing(self):
        fail = '{"a": null}'
        self.run_while_churning("plan.json", [PLAN.encode(), fail.encode()],
                                ["pre-plan", "p.yaml", "plan.json"], {
                                    (0, PASSED),
                                    (1, "Policy violations:\n- Rule: needs_a\n  Description: "
                                        "a must be set\n  Message: a is missing\n\n"),
                                    (1, INPUT_READ),
                                    (1, INPUT_PARSE),
                                    (1, "failed to parse input: [INPUT_MISSING] Input file is "
                                        "empty\n"),
                                })

    def test_policy_changing(self):
        self.run_while_churning("p.yaml", [POLICY.encode()], ["pre-plan", "p.yaml", "plan.json"], {
            (0, PASSED),
            (1, POLICY_READ),
            (1, "failed to load policy: [CONFIG_FILE_PARSE] Failed to parse policy YAML\n"),
            (1, "failed to load policy: [CONFIG_VALIDATION] Policy validation failed\n"),
        })

    def test_directory_changing(self):
        for i in range(20):
            self.write(f"d/p{i:02d}.yaml", LINT_CLEAN)
        stop = threading.Event()

        def churn_dir():
            i = 0
            while not stop.is_set():
                name = self.path(f"d/p{i % 20:02d}.yaml")
                i += 1
                try:
                    os.remove(name)
                except FileNotFoundError:
                    pass
                with open(name, "w") as f:
                    f.write(LINT_CLEAN)

        t = threading.Thread(target=churn_dir)
        t.start()
        try:
            for _ in range(50):
                status, out, err = run(["lint", "--dir", "d"], self.dir)
                self.assertIn(status, (0, 1), err)
                self.assertTrue(out.endswith("No linting issues found.\n"), out)
                for line in out.splitlines()[:-1]:
                    self.assertRegex(line, r"^Error linting p\d\d\.yaml: \[(FILE_SYSTEM|"
                                     r"INPUT_MISSING|LINT_SYNTAX)\] ")
        finally:
            stop.set()
            t.join()


class Deep(Case):
    """Nesting at the readers' limits, worked on by the threads that do the work:
    the main thread (reading, the debug line), the evaluator's workers
    (conditions) and the lint pool (template syntax)."""

    def deep_plan(self, depth):
        half = depth // 2
        return "[" * half + '{"k":' * (depth - half - 1) + '{"k":1}' + "}" * (depth - half - 1) + \
            "]" * half

    def policy(self, condition):
        quoted = condition.replace("\\", "\\\\").replace('"', '\\"')
        return ("pre_plan:\n  - name: deep\n    description: Deep values everywhere.\n"
                f'    condition: "{quoted}"\n    deny_message: m\n')

    def test_documents_10000_deep(self):
        self.write("deep.json", self.deep_plan(10000))
        self.write("deep.yaml", self.policy(
            '{{ if and (eq . .) (eq (printf "%v" .) (toString .)) (gt (len (debug .)) 50000) '
            '(eq (len (html .)) (len (print .))) (gt (len (js .)) 20000) '
            '(eq (typeOf (index . 0)) "[]interface {}") }}true{{ end }}'))
        self.expect(["pre-plan", "deep.yaml", "deep.json"], 0, PASSED)
        status, out, err = run(["-d", "pre-plan", "p.yaml", "deep.json"], self.dir)
        self.assertEqual(status, 1, err)
        parsed = [line for line in err.splitlines() if " Parsed input: " in line]
        self.assertEqual(len(parsed), 1)
        self.assertTrue(parsed[0].endswith("[" * 5000 + "map[k:" * 4999 + "map[k:1]"
                                           + "]" * 4999 + "]" * 5000))

    def test_documents_past_the_limit(self):
        self.write("deep.json", self.deep_plan(10001))
        self.expect(["pre-plan", "p.yaml", "deep.json"], 1, INPUT_PARSE)
        self.write("deep.json", "[" * 1000000)
        self.expect(["pre-plan", "p.yaml", "deep.json"], 1, INPUT_PARSE)

    def test_parentheses_at_the_limit(self):
        for depth, stage, lint in [
            (10000, "All policy checks passed.\n", ""),
            (10001, "policy evaluation failed: [POLICY_PARSE] Failed to parse rule condition "
                    "template\n", "max expression depth exceeded"),
        ]:
            self.write("p.yaml", self.policy(
                "{{ if eq " + "(" * depth + "add 1 1" + ")" * depth + " 2 }}true{{ end }}"))
            self.expect(["pre-plan", "p.yaml", "plan.json"], 0 if depth == 10000 else 1, stage)
            status, out, err = run(["lint", "p.yaml"], self.dir)
            self.assertEqual(status, 1, err)
            self.assertEqual(lint in out, True, out)
            self.assertEqual("Invalid template syntax" in out, bool(lint), out)

    def test_nested_blocks(self):
        self.write("p.yaml", self.policy("{{ with . }}" * 20000 + "true" + "{{ end }}" * 20000))
        self.expect(["pre-plan", "p.yaml", "plan.json"], 0, PASSED)
        status, out, err = run(["lint", "p.yaml"], self.dir)
        self.assertEqual(status, 1, err)
        self.assertNotIn("Invalid template syntax", out)


class ManyFiles(Case):
    def test_thousands_of_policy_files(self):
        n = 3000
        for i in range(n):
            body = LINT_CLEAN if i % 3 else "pre_plan:\n  - name: r\n    condition: 'true'\n"
            self.write(f"d/p{i:05d}.yaml", body)
        for i in range(200):
            self.write(f"d/notes{i:03d}.txt", "skipped")
        status, out, err = run(["lint", "--dir", "d"], self.dir)
        self.assertEqual(status, 1, err)
        files = [line[len("File: "):] for line in out.splitlines() if line.startswith("File: ")]
        self.assertEqual(files, [f"p{i:05d}.yaml" for i in range(0, n, 3)])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
