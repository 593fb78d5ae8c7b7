"""The TX_Jitter good capture written again as text by the generator (CSV),
and runs of such text files."""
import os
import subprocess

from hunt_common import rows, run, shipped


def csv_capture(siggen, folder):
    """(times, values) of the good capture's CSV."""
    subprocess.run([siggen, "--ui", "200p", "--dt", "10p", "--rise", "40p", "--bits", "20000",
                    "--pattern", "cp8b10b", "--swing", "1", "--eq", "0,-3.5", "--rj", "1p",
                    "--format", "swf,csv", "--out", os.path.join(folder, "cap")],
                   check=True, stdout=subprocess.DEVNULL)
    t, v = [], []
    with open(os.path.join(folder, "cap.csv")) as f:
        next(f)
        for line in f:
            a, b = line.split(",")
            t.append(float(a))
            v.append(float(b))
    return t, v


def text_run(corvane, work, tag, lines):
    """(exit status, stderr, row, log) of a TX_Jitter run of the text file."""
    folder = os.path.join(work, tag)
    os.makedirs(folder)
    with open(os.path.join(folder, "cap.csv"), "w", newline="") as f:
        f.writelines(lines)
    rc, err = run(corvane, folder, ["/SM", "/f", "/d", folder, "/s", "cap.csv", "/t",
                                    shipped("PCIe_5GT/TX_Jitter"), "/o", "report.txt"])
    r = rows(os.path.join(folder, "report.txt"))
    log = os.path.join(folder, "Corvane_ErrorLog.txt")
    return rc, err, (r[-1] if r else {}), (open(log).read() if os.path.isfile(log) else "")
