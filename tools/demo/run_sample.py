#!/usr/bin/python3
"""Runs corvane headless on one capture with PCIe_2.5GT/TX_Eye and prints the
report row beside the generator's truth.

    run_sample.py CORVANE CAPTURE [TRUTH] [--check]

With --check the verdict must be Pass and the figures must agree with the
truth (the program itself exits 0 whatever the verdict)."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

TEMPLATE = "PCIe_2.5GT/TX_Eye"


def read_truth(path):
    truth = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                try:
                    truth[parts[0]] = float(parts[1])
                except ValueError:
                    truth[parts[0]] = parts[1]
    return truth


def run(corvane, capture, work):
    """The program from a folder of its own, with its own settings home."""
    program = os.path.join(work, "program")
    shutil.copytree(os.path.dirname(corvane), program,
                    ignore=shutil.ignore_patterns("CMakeFiles", "*.ninja", "*.cmake"))
    data = os.path.join(work, "data")
    os.makedirs(data)
    shutil.copy(capture, data)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), TZ="UTC")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    args = [os.path.join(program, "corvane"), "/SM", "/f", "/d", data, "/s",
            os.path.basename(capture), "/t", TEMPLATE, "/o", "report.txt"]
    proc = subprocess.run(args, env=env, capture_output=True, text=True, timeout=600)
    report = os.path.join(data, "report.txt")
    lines = open(report).read().splitlines() if os.path.exists(report) else []
    return proc, lines, data


def main():
    argv = [a for a in sys.argv[1:] if a != "--check"]
    check = "--check" in sys.argv[1:]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    corvane, capture = argv[0], argv[1]
    truth_path = argv[2] if len(argv) > 2 else os.path.splitext(capture)[0] + "_truth.txt"
    if not os.path.isfile(capture):
        print(f"No capture \"{capture}\".", file=sys.stderr)
        return 2
    # Without the generator's truth the row is printed alone (a capture from a scope).
    truth = read_truth(truth_path) if os.path.isfile(truth_path) else None
    if truth is None:
        if check:
            print(f"--check needs the generator's truth file; \"{truth_path}\" is not there.",
                  file=sys.stderr)
            return 2
        print(f"No truth file \"{truth_path}\": the report row is printed alone.\n")
        truth = {}
    # The outputs stay where they are listed, to be opened; the program's copy
    # goes. A check keeps nothing.
    work = tempfile.mkdtemp(prefix="corvane_sample_")
    try:
        proc, lines, data = run(corvane, capture, work)
        outputs = sorted(os.listdir(data))
    finally:
        for scratch in ("program", "config"):
            shutil.rmtree(os.path.join(work, scratch), ignore_errors=True)
    place = f"in {data}"
    if check:
        atexit.register(shutil.rmtree, work, True)
        place = "(removed after the check)"
    if proc.returncode != 0 or len(lines) != 2:
        sys.stderr.write(proc.stdout + proc.stderr)
        print(f"corvane exited with {proc.returncode} and wrote {len(lines)} report lines; "
              f"its outputs are {place}", file=sys.stderr)
        return 1
    row = dict(zip(lines[0].split("\t"), lines[1].split("\t")))
    ui_ps = truth.get("ui_s", float("nan")) * 1e12
    t = lambda key: truth.get(key, float("nan"))
    beside = {} if not truth else {
        "Mean Recovered UI": f"{ui_ps:.6g} (unit interval)",
        "Average Data Rate": f"{1e3 / ui_ps:.6g}",
        "Max Transition Voltage": f"{t('peak_high_v'):.6g} (transition bit level)",
        "Min Transition Voltage": f"{t('peak_low_v'):.6g} (transition bit level)",
        "Min Transition Eye Height": f"{t('peak_high_v') - t('peak_low_v'):.6g}",
        "Min Non Transition Eye Height": f"{t('eye_height_v'):.6g} (eye height)",
        "RMS Jitter Per Edge": f"{t('tie_rms_s') * 1e12:.3g} (injected TIE RMS: RJ "
                               f"{t('rj_rms_s') * 1e12:.3g}, PJ {t('pj_amp_s') * 1e12:.3g} at "
                               f"{t('pj_freq_hz') * 1e-6:.3g} MHz)",
        "Max Peak-to-Peak Jitter": f"{t('tie_pp_s') * 1e12:.3g} (injected TIE peak-to-peak)",
    }
    print(f"Capture   {capture}\nTemplate  {TEMPLATE}\n")
    print(f"{'report column':<40} {'corvane':>22}   generated")
    for name, value in row.items():
        print(f"{name:<40} {value:>22}   {beside.get(name, '')}")
    print(f"\nOutputs {place}: {', '.join(outputs)}")
    verdict = row.get("Pass / Fail", "")
    print(f"\nResult: {verdict}")
    if not check:
        return 0
    problems = []
    if verdict != "Pass":
        problems.append(f"verdict {verdict!r}, expected Pass")
    mean_ui = float(row["Mean Recovered UI"])
    if abs(mean_ui - ui_ps) > 1e-4 * ui_ps:
        problems.append(f"mean UI {mean_ui} ps, generated {ui_ps} ps (0.01 %)")
    # Voltages: the generator's levels, to the float precision of the capture.
    for column, expected in (("Max Transition Voltage", t("peak_high_v")),
                             ("Min Transition Voltage", t("peak_low_v")),
                             ("Min Non Transition Eye Height", t("eye_height_v"))):
        measured = float(row[column])
        if abs(measured - expected) > 1e-4:
            problems.append(f"{column} {measured}, generated {expected}")
    for p in problems:
        print("FAIL: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
