#!/usr/bin/env python3
"""Pin-to-property latency through `pinwright run` on the virtual board.

    python3 bench/run-latency.py PINWRIGHT [PINWRIGHT...] ROUNDS

Each round starts `pinwright board uno --pty` (without its bootloader) and
`pinwright run --json` on it for every build given, in an order that rotates
from round to round, drives pin 2 high and low 40 times through the board's
input and takes the wall time from each line written to the board until run
prints the new value of the pin's property. A round's figure is the median of
its 40; the summary gives each build's medians, the median over the rounds
and the median ratio to the first build, taken per round. Run by hand, not in
CI: the machine is shared, so compare ratios of one run only.
"""
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOGGLES = 40
SPEC = ('PIN 2 "in" DIGITAL INPUT\n'
        'PIN 3 "out" DIGITAL OUTPUT 0 1\n'
        'PIN 14 "knob" ANALOG INPUT 0 1023\n')


def one_round(pinwright, folder):
    tty = os.path.join(folder, "tty")
    spec = os.path.join(folder, "spec.txt")
    with open(spec, "w") as f:
        f.write(SPEC)
    board = subprocess.Popen([pinwright, "board", "uno", "--pty", tty, "--no-bootloader"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    run = None
    try:
        while not os.path.islink(tty):
            time.sleep(0.02)
        run = subprocess.Popen([pinwright, "run", spec, "--port", tty, "--json", "--timeout", "20"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        fd = run.stdout.fileno()
        pending = b""

        def drive(level):
            board.stdin.write(("2=%s\n" % ("high" if level else "low")).encode())
            board.stdin.flush()

        def value_seen(level, limit):
            nonlocal pending
            end = time.monotonic() + limit
            while time.monotonic() < end:
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    try:
                        reading = json.loads(line)
                    except ValueError:
                        continue
                    if reading.get("name") == "in" and reading.get("value") == level:
                        return time.monotonic()
                ready, _, _ = select.select([fd], [], [], 0.5)
                if ready:
                    pending += os.read(fd, 65536)
            return None

        # Low first, until run has shown it: the connection's exchange is over.
        drive(0)
        value_seen(0, 30)
        times = []
        level = 0
        for _ in range(TOGGLES):
            level ^= 1
            start = time.monotonic()
            drive(level)
            seen = value_seen(level, 10)
            if seen is not None:
                times.append((seen - start) * 1000.0)
            time.sleep(0.05)
        return times
    finally:
        for p in (run, board):
            if p is not None:
                p.terminate()
                p.wait()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    builds = sys.argv[1:-1]
    rounds = int(sys.argv[-1])
    medians = {b: [] for b in builds}
    for r in range(rounds):
        k = r % len(builds)
        for build in builds[k:] + builds[:k]:
            folder = tempfile.mkdtemp()
            try:
                times = one_round(build, folder)
            finally:
                shutil.rmtree(folder, ignore_errors=True)
            medians[build].append(statistics.median(times) if times else float("nan"))
            print("round %d %s: median %.2f ms of %d" % (r + 1, build, medians[build][-1], len(times)),
                  flush=True)
    first = medians[builds[0]]
    for build in builds:
        ratio = statistics.median(x / y for x, y in zip(medians[build], first))
        print("%s: %s ms; median %.2f ms, %.3fx the first" % (
            build, " ".join("%.2f" % x for x in medians[build]),
            statistics.median(medians[build]), ratio))


if __name__ == "__main__":
    main()
