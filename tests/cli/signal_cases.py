#!/usr/bin/env python3
"""Every catchable terminating signal while kavo-cli writes a large result:
the run ends with status 128 + the signal, the earlier result file is left
byte for byte as it was, and no temporary file remains beside it. In a folder
that takes no new file, an existing result is refused before any work: it
cannot be written whole beside itself, and written in place a signal would
leave a cut-off result under its name.

signal_cases.py KAVO_CLI"""
import os
import shutil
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

    def interrupt(command, result, sent, begun):
        """Runs command, sends it the signal once begun() says the writing has
        begun, and returns its status, or None when the run ended first; on a
        busy machine the loop may miss the moment, so a run is tried thrice."""
        for _ in range(3):
            with open(result, "wb") as out:
                out.write(earlier)
            process = subprocess.Popen(command)
            while process.poll() is None:
                if begun():
                    process.send_signal(sent)
                    return process.wait()
            process.wait()
        return None

    def writing_beside():
        return any(name.startswith("result.txt.kavo-incomplete-") for name in os.listdir(work))

    run = [kavo, "-q", "-k", "2", "-l", "1", "-o", result, *paths]
    for sent in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                 signal.SIGPIPE):
        got = interrupt(run, result, sent, writing_beside)
        if got is None:
            failures.append(f"{sent.name}: the run ended before its writing could be caught")
            continue
        if got != 128 + sent:
            failures.append(f"{sent.name}: status {got}, expected {128 + sent}")
        with open(result, "rb") as kept:
            if kept.read() != earlier:
                failures.append(f"{sent.name}: the earlier result was changed")
        left = [name for name in os.listdir(work) if "kavo-incomplete" in name]
        if left:
            failures.append(f"{sent.name}: temporary files left: {left}")

    # A folder that takes no new file, its result file writable: refused at
    # once, the file untouched. Root writes anywhere, so the run is made as
    # nobody where it can be.
    as_user = []
    if os.geteuid() == 0 and shutil.which("setpriv"):
        as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    if os.geteuid() != 0 or as_user:
        folder = os.path.join(work, "closed")
        os.mkdir(folder)
        kept_result = os.path.join(folder, "result.txt")
        with open(kept_result, "wb") as out:
            out.write(earlier)
        os.chmod(work, 0o755)
        for path in paths:
            os.chmod(path, 0o644)
        if as_user:
            shutil.chown(kept_result, "nobody")
        os.chmod(folder, 0o555)
        refused = subprocess.run(as_user + [kavo, "-q", "-l", "1", "-o", kept_result, *paths],
                                 capture_output=True, text=True)
        if refused.returncode != 255 or f"its folder {folder} takes no new file" not in refused.stderr:
            failures.append(f"closed folder: status {refused.returncode}, {refused.stderr!r}")
        with open(kept_result, "rb") as kept:
            if kept.read() != earlier:
                failures.append("closed folder: the earlier result was changed")
        os.chmod(folder, 0o755)
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
