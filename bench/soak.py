#!/usr/bin/env python3
"""Soak: many consecutive stage and lint runs of varied policies, then one
long lint of many files and one long stage run, sampled while they run.

  bench/soak.py PLANWARDEN [--runs N] [--files N] [--rules N]

Checks and prints:
  - every run ends with status 0 or 1, never a signal, and a (policy, input)
    pair always gives the same output;
  - no process of the executable is left behind, and no file appears in the
    working directory or in the runs' own temporary directory (TMPDIR);
  - the resident memory and the thread count of a `lint --dir` over many
    files and of a stage run over many rules, sampled every few
    milliseconds: the figures of the first and the last quarter of the run
    should be about the same (flat), threads bounded by the pools.
Prints figures; exits 1 only when a run misbehaves (not for the figures).
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

CONDITIONS = [
    "{{ if .resource_changes }}true{{ end }}",
    "{{ range .resource_changes }}{{ if eq .type \"aws_s3_bucket\" }}x{{ end }}{{ end }}true",
    "{{ if regexMatch \"^aws_[a-z0-9_]+$\" (index .resource_changes 0).type }}true{{ end }}",
    "{{ $ok := true }}{{ range .resource_changes }}{{ if not .change }}{{ $ok = false }}"
    "{{ end }}{{ end }}{{ $ok }}",
    "{{ if lt (len .resource_changes) 3 }}true{{ end }}",
    "{{ printf \"%v-%d\" .format_version 7 }}",
    "{{ .missing.field }}",  # an execution error on documents without "missing"
    "{{ if }}",  # does not parse
    "{{ define \"r\" }}{{ template \"r\" . }}{{ end }}{{ template \"r\" . }}",  # too deep
    "{{ range 200000 }}{{ end }}true",
    "{{ toString (dict \"a\" (list 1 2 .format_version)) }}",
    "true",
]
CLEAN = """pre_apply:
  - name: require_resource_tags
    description: Every resource must carry tags.
    condition: '{{ if .resource_changes }}true{{ end }}'
    deny_message: Resources must be tagged.
  - name: forbid_public_buckets
    description: Buckets must not be readable by everyone.
    condition: '{{ range .resource_changes }}{{ if eq .type "aws_s3_bucket" }}{{ end }}{{ end }}true'
    deny_message: A bucket is public.
"""
DENY = ["no", "Saw {{ . }}", "{{ if }}", "{{ .x.y }}", "{{ printf \"%q\" . }}"]
INPUTS = {
    "plan.json": '{"format_version":"1.2","resource_changes":[{"type":"aws_s3_bucket",'
                 '"change":{"actions":["create"]}},{"type":"aws_instance","change":{}}]}',
    "small.json": '{"resource_changes":[{"type":"x"}]}',
    "empty.json": "",
    "null.json": "null",
    "bad.json": '{"resource_changes": [',
    "list.json": "[1, 2, 3]",
}


def policy(rng, n):
    stage = rng.choice(["pre_plan", "pre_apply", "post_apply", "pre_destroy"])
    lines = [stage + ":"]
    for i in range(n):
        cond = rng.choice(CONDITIONS).replace("'", "''")
        deny = rng.choice(DENY).replace("'", "''")
        lines += [f"  - name: rule_{i}_{rng.randrange(1000)}",
                  f"    description: Rule {i} of a soak policy.",
                  f"    condition: '{cond}'",
                  f"    deny_message: '{deny}'"]
    return stage.replace("_", "-"), "\n".join(lines) + "\n"


def listing(*dirs):
    names = set()
    for d in dirs:
        for root, _, files in os.walk(d):
            names.update(os.path.join(root, f) for f in files)
    return names


def own_processes(binary):
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe") == binary:
                pids.append(int(pid))
        except OSError:
            pass
    return pids


def sample(args, cwd, every=0.005):
    """Runs args, sampling VmRSS (KB) and Threads; returns (status, samples, seconds)."""
    start = time.monotonic()
    p = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    samples = []
    while p.poll() is None:
        try:
            with open(f"/proc/{p.pid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            rss = int(fields["VmRSS"].split()[0])
            samples.append((rss, int(fields["Threads"])))
        except (OSError, KeyError, ValueError):
            pass
        time.sleep(every)
    return p.wait(), samples, time.monotonic() - start


def quarters(samples):
    samples = [s for s in samples if s[0] > 0] or [(0, 0)]  # not yet running
    q = max(1, len(samples) // 4)
    first, last = samples[:q], samples[-q:]
    avg = lambda xs: sum(xs) / len(xs)
    return (avg([s[0] for s in first]), avg([s[0] for s in last]),
            max(s[0] for s in samples), max(s[1] for s in samples))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--runs", type=int, default=10000)
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--rules", type=int, default=20000)
    a = ap.parse_args()
    binary = os.path.realpath(a.binary)
    rng = random.Random(9)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="planwarden-soak-") as work:
        env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"))
        os.mkdir(env["TMPDIR"])
        for name, text in INPUTS.items():
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        policies = []
        for i in range(40):
            command, text = policy(rng, rng.randrange(1, 12))
            name = f"p{i:02d}.yaml"
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
            policies.append((command, name))
        before = listing(work)
        seen = {}
        statuses = {0: 0, 1: 0}
        start = time.monotonic()
        for i in range(a.runs):
            command, name = rng.choice(policies)
            if i % 2:
                args = ["lint", name]
            else:
                args = [command, name, rng.choice(list(INPUTS))]
            p = subprocess.run([binary] + args, cwd=work, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=120, env=env)
            if p.returncode not in (0, 1):
                failures += 1
                print(f"run {i} {args}: status {p.returncode}", file=sys.stderr)
                continue
            statuses[p.returncode] += 1
            key = tuple(args)
            if seen.setdefault(key, (p.returncode, p.stdout)) != (p.returncode, p.stdout):
                failures += 1
                print(f"run {i} {args}: output differs from an earlier run", file=sys.stderr)
        took = time.monotonic() - start
        left = own_processes(binary)
        new_files = listing(work) - before
        print(f"runs: {a.runs} in {took:.1f} s ({took / a.runs * 1000:.2f} ms each), "
              f"{len(seen)} distinct commands, status 0: {statuses[0]}, 1: {statuses[1]}")
        print(f"processes left: {len(left)}, new files: {len(new_files)}")
        failures += len(left) + len(new_files)

        # Clean files keep the report empty, so nothing should grow; files
        # with issues grow the report, and only by what it holds.
        for kind in ("clean", "mixed"):
            lint_dir = os.path.join(work, kind)
            os.mkdir(lint_dir)
            for i in range(a.files):
                text = CLEAN if kind == "clean" else policy(rng, rng.randrange(1, 8))[1]
                with open(os.path.join(lint_dir, f"f{i:05d}.yaml"), "w") as f:
                    f.write(text)
            status, samples, secs = sample([binary, "lint", "--dir", kind], work)
            first, last, peak, threads = quarters(samples)
            print(f"lint --dir of {a.files} {kind} files: status {status}, {secs:.1f} s, "
                  f"{len(samples)} samples, RSS first quarter {first / 1024:.1f} MB, last "
                  f"quarter {last / 1024:.1f} MB, peak {peak / 1024:.1f} MB, threads at most "
                  f"{threads}")
            failures += status != (0 if kind == "clean" else 1)

        lines = ["pre_plan:"]
        for i in range(a.rules):
            lines += [f"  - name: rule_{i}", f"    description: Rule {i}.",
                      f"    condition: '{CONDITIONS[i % 6]}'", "    deny_message: 'Saw {{ . }}'"]
        with open(os.path.join(work, "big.yaml"), "w") as f:
            f.write("\n".join(lines) + "\n")
        status, samples, secs = sample([binary, "pre-plan", "big.yaml", "plan.json"], work)
        first, last, peak, threads = quarters(samples)
        print(f"pre-plan of {a.rules} rules: status {status}, {secs:.1f} s, {len(samples)} "
              f"samples, RSS first quarter {first / 1024:.1f} MB, last quarter "
              f"{last / 1024:.1f} MB, peak {peak / 1024:.1f} MB, threads at most {threads}")
        failures += status not in (0, 1)
    print("soak: " + ("ok" if failures == 0 else f"{failures} failures"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
