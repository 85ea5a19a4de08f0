#!/usr/bin/env python3
"""SIGINT and SIGTERM while kavo-cli writes a large result: the run ends with
status 130 or 143, the earlier result file is left byte for byte as it was,
and no temporary file remains beside it.

signal_cases.py KAVO_CLI"""
import os
import random
import signal
import subprocess
import sys
import tempfile

kavo = sys.argv[1]
failures = []
with tempfile.TemporaryDirectory() as work:
    # Six copies of a random megabase, each changed at one place in twenty:
    # MUMs held by at least two of seven, of any length, run to some 700,000
    # lines, long enough to write that the signal comes while they are written.
    rng = random.Random(5)
    genome = "".join(rng.choices("ACGT", k=1_000_000))
    paths = [os.path.join(work, "ref.fa")]
    with open(paths[0], "w") as out:
        out.write(">ref\n" + genome + "\n")
    for j in range(6):
        bases = list(genome)
        for i in range(0, len(bases), 20):
            k = i + rng.randrange(20)
            if k < len(bases):
                bases[k] = "ACGT"[("ACGT".index(bases[k]) + 1 + j % 3) % 4]
        paths.append(os.path.join(work, f"copy{j}.fa"))
        with open(paths[-1], "w") as out:
            out.write(f">copy{j}\n" + "".join(bases) + "\n")
    result = os.path.join(work, "result.txt")
    earlier = b"the earlier result\n"
    for sent, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
        with open(result, "wb") as out:
            out.write(earlier)
        # The temporary file beside the result shows that the writing has begun;
        # on a busy machine this loop may miss it, so a run is tried thrice.
        caught = False
        for _ in range(3):
            process = subprocess.Popen([kavo, "-q", "-k", "2", "-l", "1", "-o", result, *paths])
            while process.poll() is None:
                if any(name.startswith("result.txt.kavo-incomplete-") for name in os.listdir(work)):
                    process.send_signal(sent)
                    caught = True
                    break
            got = process.wait()
            if caught:
                break
            with open(result, "wb") as out:
                out.write(earlier)
        if not caught:
            failures.append(f"{sent.name}: the run ended (status {got}) before its writing could be caught")
            continue
        if got != status:
            failures.append(f"{sent.name}: status {got}, expected {status}")
        with open(result, "rb") as kept:
            if kept.read() != earlier:
                failures.append(f"{sent.name}: the earlier result was changed")
        left = [name for name in os.listdir(work) if "kavo-incomplete" in name]
        if left:
            failures.append(f"{sent.name}: temporary files left: {left}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
