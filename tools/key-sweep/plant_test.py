#!/usr/bin/python3
"""The every-key sweep's own test: it must catch a key that removes a check
unsaid. The sweep runs one key of one template twice: as the program is
(every case within the contract), and with a fault planted on that key (the
run's Fail becomes a Pass, its failing page lines pass, its log says
nothing), where --check must fail and name the key's failing-capture cases.

    plant_test.py --corvane CORVANE --siggen SIGGEN"""
import argparse
import os
import subprocess
import sys

SWEEP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "key_sweep.py")
TEMPLATE, KEY = "PCIe_2.5GT/TX_Eye", "EyeDrawCount"


def sweep(opt, extra):
    p = subprocess.run([sys.executable, SWEEP, "--corvane", opt.corvane, "--siggen", opt.siggen,
                        "--every", "--only", TEMPLATE, "--keys", KEY, "--check", "--jobs", "2"]
                       + extra, capture_output=True, text=True)
    return p.returncode, p.stderr


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corvane", required=True)
    ap.add_argument("--siggen", required=True)
    opt = ap.parse_args()
    rc, err = sweep(opt, [])
    if rc != 0:
        print(f"the sweep fails without a planted fault:\n{err[-3000:]}")
        return 1
    rc, err = sweep(opt, ["--plant", KEY])
    caught = [s for s in err.splitlines() if s.startswith(f"  {TEMPLATE} [common] {KEY} ")
              and " bad: changed unsaid: Fail -> Pass" in s]
    if rc != 1 or not caught:
        print(f"the planted fault on {KEY} is not caught (exit {rc}):\n{err[-3000:]}")
        return 1
    print(f"caught: {len(caught)} cases of the planted fault, e.g. {caught[0].strip()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
