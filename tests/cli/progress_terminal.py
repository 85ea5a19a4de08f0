#!/usr/bin/env python3
"""kavo-cli's progress: progress_terminal.py KAVO_CLI SOURCE_DIR

On a terminal, standard error carries one line rewritten in place; each
stage's percentages only grow, and the tree's and every scan's reach 100.
When standard error is a file, nothing is printed, and -v gives one line per
stage, never a rewritten one. With --plot the map is a stage of its own, last.
"""
import fcntl
import os
import pty
import re
import struct
import subprocess
import sys
import tempfile
import termios

kavo, src = sys.argv[1], sys.argv[2]
genomes = [os.path.join(src, "examples", name)
           for name in ("Al-Hasa_12_2013.fna", "Al-Hasa_1_2013.fna", "Al-Hasa_17_2013.fna")]
failures = []


def run_on_terminal(args, columns=0):
    """Standard error of kavo-cli on a pseudo-terminal (of that many columns
    when given), and its result."""
    master, slave = pty.openpty()
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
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

# A terminal too narrow for a long path: the path is shortened in its middle,
# and every line still ends with the shares and the time, within the width.
with tempfile.TemporaryDirectory() as folder:
    deep = os.path.join(folder, "a-folder-with-a-rather-long-name", "and-another-one-below-it")
    os.makedirs(deep)
    linked = [os.path.join(deep, os.path.basename(g)) for g in genomes]
    for genome, link in zip(genomes, linked):
        os.symlink(genome, link)
    status, screen, _ = run_on_terminal(["-l", "20", *linked], columns=72)
    lines = [line for line in re.split(r"\r\x1b\[K", screen) if line]
    if status != 0 or not lines:
        failures.append(f"narrow terminal: status {status}, lines {lines!r}")
    for line in lines:
        if len(line) > 71 or not re.search(r"run \d+%  \d+:\d\d$", line):
            failures.append(f"narrow terminal: {line!r}")
    if not any("..." in line for line in lines):
        failures.append(f"narrow terminal: no path shortened in {lines!r}")

for args, expect_lines in ((["-l", "20"], False), (["-v", "-l", "20"], True)):
    run = subprocess.run([kavo, *args, *genomes], capture_output=True)
    err = run.stderr.decode()
    if "\r" in err or "%" in err:
        failures.append(f"{args}: a rewritten line on a file: {err!r}")
    if bool(err) != expect_lines or (expect_lines and "building" not in err):
        failures.append(f"{args}: standard error {err!r}")

# With --plot (a build with the map), the picture is a stage of its own once
# the result is written: "drawing the map", its share growing to 100, the
# run's share going on from where the engine's left it, never back.
if "--plot" in subprocess.run([kavo, "--help"], capture_output=True).stdout.decode():
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "map.png")
        status, screen, result = run_on_terminal(["-l", "20", "--plot", picture, *genomes[:2]])
        expected = subprocess.run([kavo, "-q", "-l", "20", *genomes[:2]], capture_output=True, check=True).stdout
        if status != 0 or result != expected or not os.path.getsize(picture):
            failures.append(f"--plot: status {status}, or the result differs from a run without --plot")
        stages, drawn, run_shares = [], [], []
        for line in re.split(r"\r\x1b\[K", screen):
            match = re.fullmatch(r"kavo-cli: (.+?)(?:  (\d+)%)?  run (\d+)%  \d+:\d\d", line)
            if not match:
                if line:
                    failures.append(f"--plot: not a progress line: {line!r}")
                continue
            if not stages or stages[-1] != match.group(1):
                stages.append(match.group(1))
            if match.group(1) == "drawing the map":
                drawn.append(int(match.group(2)))
            run_shares.append(int(match.group(3)))
        if stages[-2:] != ["writing the result", "drawing the map"]:
            failures.append(f"--plot: stages {stages}, expected the map drawn last, after the result is written")
        if not drawn or drawn != sorted(drawn) or drawn[0] != 0 or drawn[-1] != 100:
            failures.append(f"--plot: the map's percentages {drawn}, expected growing from 0 to 100")
        if run_shares != sorted(run_shares) or run_shares[-1] != 100 or 100 in run_shares[:-len(drawn)]:
            failures.append(f"--plot: the run's share {run_shares}, expected growing to 100 with the map drawn")
        run = subprocess.run([kavo, "-v", "-l", "20", "--plot", picture, *genomes[:2]], capture_output=True)
        said = [line.split("] ", 1)[-1] for line in run.stderr.decode().splitlines()]
        if run.returncode != 0 or said[-3:] != ["writing", "drawing the map", "done"]:
            failures.append(f"--plot -v: stage lines {said}")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
