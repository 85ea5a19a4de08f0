#!/usr/bin/env python3
"""kavo-cli's progress: progress_terminal.py KAVO_CLI SOURCE_DIR

On a terminal, standard error carries one line rewritten in place; each
stage's percentages only grow, and the tree's and every scan's reach 100.
When standard error is a file, nothing is printed, and -v gives one line per
stage, never a rewritten one.
"""
import os
import pty
import re
import subprocess
import sys
import tempfile

kavo, src = sys.argv[1], sys.argv[2]
genomes = [os.path.join(src, "examples", name)
           for name in ("Al-Hasa_12_2013.fna", "Al-Hasa_1_2013.fna", "Al-Hasa_17_2013.fna")]
failures = []


def run_on_terminal(args):
    """Standard error of kavo-cli on a pseudo-terminal, and its result."""
    master, slave = pty.openpty()
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen([kavo, *args], stdout=out, stderr=slave, stdin=subprocess.DEVNULL)
        os.close(slave)
        screen = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the other end closed
                break
            if not chunk:
                break
            screen += chunk
        process.wait()
        os.close(master)
        out.seek(0)
        return process.returncode, screen.decode(), out.read()


status, screen, result = run_on_terminal(["-l", "20", "-b", *genomes])
expected = subprocess.run([kavo, "-q", "-l", "20", "-b", *genomes], capture_output=True, check=True).stdout
if status != 0 or result != expected:
    failures.append(f"status {status}, or the result differs from a quiet run's")
shares = {}
run_shares = []
for line in re.split(r"\r\x1b\[K", screen):
    if not line:
        continue
    match = re.fullmatch(r"kavo-cli: (.+?)(?:  (\d+)%)?  run (\d+)%  \d+:\d\d", line)
    if not match:
        failures.append(f"not a progress line: {line!r}")
        continue
    if match.group(2) is not None:
        shares.setdefault(match.group(1), []).append(int(match.group(2)))
    run_shares.append(int(match.group(3)))
stages = [f"building the tree of {genomes[0]}", f"reverse strand of {genomes[0]}",
          f"scanning 1 of 2 ({genomes[1]})", f"scanning 2 of 2 ({genomes[2]})"]
for stage in stages:
    seen = shares.get(stage, [])
    if not seen or seen != sorted(seen) or seen[0] != 0 or seen[-1] != 100:
        failures.append(f"{stage}: percentages {seen}, expected growing from 0 to 100")
if not run_shares or run_shares != sorted(run_shares) or run_shares[-1] != 100:
    failures.append(f"the run's share {run_shares}, expected growing to 100")
if not screen.endswith("\r\x1b[K"):
    failures.append("the progress line is left on the terminal at the end")

for args, expect_lines in ((["-l", "20"], False), (["-v", "-l", "20"], True)):
    run = subprocess.run([kavo, *args, *genomes], capture_output=True)
    err = run.stderr.decode()
    if "\r" in err or "%" in err:
        failures.append(f"{args}: a rewritten line on a file: {err!r}")
    if bool(err) != expect_lines or (expect_lines and "building" not in err):
        failures.append(f"{args}: standard error {err!r}")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
