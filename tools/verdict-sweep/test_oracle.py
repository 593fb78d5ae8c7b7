#!/usr/bin/python3
"""The sweep's own test: a template copy with one limit broken (halved,
doubled, a rail or a mask point moved) must be caught by `--check` for every
limit the sweep judges, on a few cells that exercise it; the same cells on the
shipped templates must pass it.

    test_oracle.py --corvane CORVANE --siggen SIGGEN [--jobs N] [--only TEXT]"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

SWEEP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "verdict_sweep.py")

B25 = "--ui 400p --dt 25p --rise 60p --bits 20000 --pattern prbs7 --swing 1.0 --eq 0,-3.5"
B5 = "--ui 200p --dt 10p --rise 40p --bits 20000 --pattern cp8b10b --swing 1.0 --eq 0,-3.5"
B8B = "--ui 125p --dt 6.25p --rise 25p --bits 40000 --pattern compliance --swing 1.0"
B8C = "--ui 125p --dt 6.25p --rise 25p --bits 20000 --pattern compliance --swing 0.8"
BSSC = ("--ui 200p --dt 10p --rise 40p --bits 400000 --pattern cp8b10b --swing 0.8 --rj 1p "
        "--ssc 5000 --ssc-freq 31.5k")
BLFPS = ("--mode lfps --lfps-period 40n --duty 0.5 --bursts 5 --high 0.5 --low -0.5 --burst 1u "
         "--idle 10u")
BPWM = "--mode pwm --pwm-bit 200n --high 0.2 --low -0.2 --pwm-ratio 2"

T8C = "PCIe_8GT/TX_CTLE_DFE"
EQ_ROADS = (T8C, "Sweep/TX_CTLE_DFE_TDCDR")

# (template run, limit, template broken, changes (;), cells): each cell is a
# capture the broken limit judges; a must-pass one near the limit catches a
# tightened limit, a must-fail one a loosened limit.
CASES = [
    ("PCIe_2.5GT/TX_Eye", "UI", "PCIe_2.5GT/TX_Eye", "MinAllowedUnitInterval=4.0008e-10",
     [B25 + " --rj 2p"]),
    ("PCIe_2.5GT/TX_Eye", "Max pp", "PCIe_2.5GT/TX_Eye",
     "[TransitionTemplate]PeakPeakJitterLimit=4e-11", [B25 + " --rj 6p"]),
    ("PCIe_2.5GT/TX_Eye", "Max median-peak", "PCIe_2.5GT/TX_Eye",
     "[TransitionTemplate]MedianPeakJitterLimit=2e-11", [B25 + " --rj 6p"]),
    ("PCIe_2.5GT/TX_Eye", "Max transition V", "PCIe_2.5GT/TX_Eye",
     "[TransitionTemplate]Upper=0.3", [B25 + " --rj 2p"]),
    ("PCIe_2.5GT/TX_Eye", "Min transition V", "PCIe_2.5GT/TX_Eye",
     "[TransitionTemplate]Lower=-0.3", [B25 + " --rj 2p"]),
    ("PCIe_2.5GT/TX_Eye", "Max non-transition V", "PCIe_2.5GT/TX_Eye", "[template]Upper=0.3",
     [B25 + " --rj 2p"]),
    ("PCIe_2.5GT/TX_Eye", "Min non-transition V", "PCIe_2.5GT/TX_Eye", "[template]Lower=-0.3",
     [B25 + " --rj 2p"]),
    ("PCIe_2.5GT/TX_Eye", "Transition eye", "PCIe_2.5GT/TX_Eye",
     "[TransitionTemplate]Point2=0.3 0.55", [B25 + " --rj 2p"]),
    ("PCIe_2.5GT/TX_Eye", "Transition eye below", "PCIe_2.5GT/TX_Eye",
     "[TransitionTemplate]Point5=0.3 -0.55", [B25 + " --rj 2p"]),
    ("PCIe_2.5GT/TX_Eye", "Non-transition eye", "PCIe_2.5GT/TX_Eye", "[template]Point2=0.3 0.45",
     [B25 + " --rj 2p"]),
    ("PCIe_2.5GT/TX_Eye", "Non-transition eye below", "PCIe_2.5GT/TX_Eye",
     "[template]Point5=0.3 -0.45", [B25 + " --rj 2p"]),
    ("PCIe_5GT/TX_Jitter", "Tj halved", "PCIe_5GT/TX_Jitter", "VelkMaxTj=2.5e-11",
     [B5 + " --rj 2p"]),
    ("PCIe_5GT/TX_Jitter", "Tj doubled", "PCIe_5GT/TX_Jitter", "VelkMaxTj=1e-10",
     [B5 + " --rj 5p"]),
    ("PCIe_5GT/TX_Jitter", "UI", "PCIe_5GT/TX_Jitter", "MinAllowedUnitInterval=2.0004e-10",
     [B5 + " --rj 1p"]),
    # A refusal withholds the verdicts of limits that must pass, also where a
    # channel leaves the eye's levels unknown.
    ("PCIe_5GT/TX_Jitter", "refusal behind a pole", "PCIe_5GT/TX_Jitter", "MinUIForTest=100000",
     [B5 + " --rj 1p --pole1 6G"]),
    ("PCIe_5GT/TX_Jitter", "Max transition V", "PCIe_5GT/TX_Jitter",
     "[TransitionTemplate]Upper=0.3", [B5 + " --rj 1p"]),
    ("PCIe_5GT/TX_Jitter", "Min transition V", "PCIe_5GT/TX_Jitter",
     "[TransitionTemplate]Lower=-0.3", [B5 + " --rj 1p"]),
    ("PCIe_5GT/TX_Jitter", "Max non-transition V", "PCIe_5GT/TX_Jitter", "[template]Upper=0.3",
     [B5 + " --rj 1p"]),
    ("PCIe_5GT/TX_Jitter", "Min non-transition V", "PCIe_5GT/TX_Jitter", "[template]Lower=-0.3",
     [B5 + " --rj 1p"]),
    ("PCIe_5GT/TX_Jitter", "Transition eye", "PCIe_5GT/TX_Jitter",
     "[TransitionTemplate]Point2=0.5 0.55", [B5 + " --rj 1p"]),
    ("PCIe_5GT/TX_Jitter", "Transition eye below", "PCIe_5GT/TX_Jitter",
     "[TransitionTemplate]Point4=0.5 -0.55", [B5 + " --rj 1p"]),
    ("PCIe_5GT/TX_Jitter", "Non-transition eye", "PCIe_5GT/TX_Jitter", "[template]Point2=0.5 0.45",
     [B5 + " --rj 1p"]),
    ("PCIe_5GT/TX_Jitter", "Non-transition eye below", "PCIe_5GT/TX_Jitter",
     "[template]Point4=0.5 -0.45", [B5 + " --rj 1p"]),
    ("PCIe_8GT/Base", "UI", "PCIe_8GT/Base", "MinAllowedUnitInterval=1.2502e-10",
     [B8B + " --rj 0.7p"]),
    ("PCIe_8GT/Base", "TIE Tj", "PCIe_8GT/Base", "MaxMeanPeakTIEAtQLimit=1.2e-11",
     [B8B + " --rj 1.5p"]),
    ("PCIe_8GT/Base", "TIE Dj", "PCIe_8GT/Base", "DjDeltaDeltaTIELimit=4e-12",
     [B8B + " --rj 0.5p --pj 4p --pj-freq 50M"]),
    ("PCIe_8GT/Base", "PWJ Tj", "PCIe_8GT/Base", "MaxMeanPeakPWJAtQLimit=1e-11",
     [B8B + " --rj 0.8p"]),
    ("PCIe_8GT/Base", "PWJ Dj", "PCIe_8GT/Base", "DjDeltaDeltaPWJLimit=1e-9",
     [B8B + " --rj 0.5p --pj 10p --pj-freq 1G"]),
    ("PCIe_8GT/Base", "DDj", "PCIe_8GT/Base", "DDjPeakToPeakLimit=5e-12",
     [B8B + " --rj 0.7p --dcd 10p"]),
    ("PCIe_8GT/Base", "VTx", "PCIe_8GT/Base", "V_tx_no_eq_minLimit=1.1", [B8B + " --rj 0.7p"]),
    ("USB3/SSC", "SSC rate", "USB3/SSC", "SSCModRateMin=32000", [BSSC]),
    ("USB3/SSC", "SSC trough", "USB3/SSC", "SSCFreqDevMinTrough=-4500", [BSSC]),
    # A peak in either window passes: both move.
    ("USB3/SSC", "SSC peak", "USB3/SSC", "SSCFreqDevMaxPeak1=50;SSCFreqDevMaxPeak2=50",
     [BSSC + " --ppm 150"]),
    ("USB3/SSC", "SSC df/dt", "USB3/SSC", "SSCDfDtMax=200", [BSSC]),
    ("USB3/LFPS", "Vpp", "USB3/LFPS", "LfMinDiffVoltagePP=1.1", [BLFPS]),
    ("USB3/LFPS", "Period", "USB3/LFPS", "LfMaxBitDuration=30", [BLFPS]),
    ("USB3/LFPS", "Burst", "USB3/LFPS", "LfMaxBurst=0.8", [BLFPS]),
    ("USB3/LFPS", "Repeat", "USB3/LFPS", "LfMaxRepeat=9", [BLFPS]),
    ("USB3/LFPS", "Duty", "USB3/LFPS", "LfMaxDutyCycle=45", [BLFPS]),
    ("USB3/LFPS", "Rise", "USB3/LFPS", "LfMaxRiseFall=1e-9", [BLFPS]),
    ("USB3/LFPS", "Bursts", "USB3/LFPS", "LfBurstNum=6", [BLFPS]),
    ("MPHY/PWM_G1", "Bit duration", "MPHY/PWM_G1", "LfMaxBitDuration=150", [BPWM]),
    ("MPHY/PWM_G1", "Ratio", "MPHY/PWM_G1", "LfMaxTransmitRatio=1.8", [BPWM]),
    ("MPHY/PWM_G1", "Rise", "MPHY/PWM_G1", "LfMaxRiseFall=1e-9", [BPWM]),
    ("MPHY/PWM_G1", "Bursts", "MPHY/PWM_G1", "LfBurstNum=3", [BPWM]),
    ("MPHY/PWM_G1", "DIFF DC halved", "MPHY/PWM_G1", "LfMaxDiffVoltageDC=0.25", [BPWM]),
    ("MPHY/PWM_G1", "DIFF DC doubled", "MPHY/PWM_G1", "LfMaxDiffVoltageDC=1.0",
     [BPWM + " --high 0.3 --low -0.3"]),
    # The amplitude passes 0.5 V only with twice it past the DIFF DC's 0.5 V.
    ("MPHY/PWM_G1", "Amplitude", "MPHY/PWM_G1", "LfMaxDiffVoltagePP=1.0;LfMaxDiffVoltageDC=2.0",
     [BPWM.replace("0.2", "0.6")]),
    ("MPHY/PWM_G1", "Prepare halved", "MPHY/PWM_G1", "LfMaxPrepare=1000", [BPWM]),
    ("MPHY/PWM_G1", "Prepare quadrupled", "MPHY/PWM_G1", "LfMaxPrepare=40000",
     [BPWM + " --prepare 15u"]),
    ("USB3/LFPS", "CM", "USB3/LFPS", "LfMaxCommonMode=0.5",
     [BLFPS + " --cm 0.3 --cm-ac 0.08 --cm-freq 3M"]),
]
for road in EQ_ROADS:
    CASES += [
        (road, "Tj halved", T8C, "VelkMaxTj=3.5e-11", [B8C + " --pole1 3G --rj 3.5p"]),
        (road, "Tj doubled", T8C, "VelkMaxTj=1.675e-10", [B8C + " --pole1 3G --rj 10p"]),
        (road, "UI", T8C, "MinAllowedUnitInterval=1.2502e-10", [B8C + " --pole1 3G --rj 1p"]),
        (road, "Eye above", T8C, "[template]Point2=0.5 0.45", [B8C + " --rj 1p"]),
        (road, "Eye below", T8C, "[template]Point4=0.5 -0.45", [B8C + " --rj 1p"]),
        (road, "Upper rail", T8C, "[template]Upper=0.05", [B8C + " --rj 1p"]),
        (road, "Lower rail", T8C, "[template]Lower=-0.05", [B8C + " --rj 1p"]),
    ]


def sweep(opt, template, cells, brk=None):
    cmd = [sys.executable, SWEEP, "--corvane", opt.corvane, "--siggen", opt.siggen,
           "--template", template, "--check", "--jobs", "1", "--cache", opt.cache]
    for a in cells:
        cmd += ["--args", a]
    if brk:
        broken, _, changes = brk.partition(":")
        for change in changes.split(";"):
            cmd += ["--break", f"{broken}:{change}"]
    return subprocess.run(cmd, capture_output=True, text=True, timeout=1200)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--corvane", required=True)
    ap.add_argument("--siggen", required=True)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--only", help="cases whose template or limit holds this text")
    opt = ap.parse_args()
    cases = [c for c in CASES if not opt.only or opt.only in c[0] or opt.only in c[1]]
    # The control: every case's cells on the shipped templates, one run per template.
    controls = {}
    for road, _, _, _, cells in cases:
        controls.setdefault(road, [])
        controls[road] += [a for a in cells if a not in controls[road]]
    failures = []
    # The runs share their captures: most cells recur in many cases.
    with tempfile.TemporaryDirectory(prefix="corvane_oracle_") as cache, \
            concurrent.futures.ThreadPoolExecutor(max(1, opt.jobs)) as pool:
        opt.cache = cache
        runs = {pool.submit(sweep, opt, road, cells): ("shipped", road, None, None)
                for road, cells in controls.items()}
        runs.update({pool.submit(sweep, opt, road, cells, f"{broken}:{change}"):
                     ("broken", road, limit, change)
                     for road, limit, broken, change, cells in cases})
        for f in concurrent.futures.as_completed(runs):
            kind, road, limit, change = runs[f]
            p = f.result()
            if kind == "shipped":
                ok = p.returncode == 0
                print(f"{'ok ' if ok else 'BAD'} {road} shipped: --check exits {p.returncode}")
            else:
                ok = p.returncode == 1
                print(f"{'ok ' if ok else 'BAD'} {road} {limit} ({change}): --check exits "
                      f"{p.returncode}")
            sys.stdout.flush()
            if not ok:
                failures.append((kind, road, limit, change, p.stderr[-3000:]))
    for kind, road, limit, change, err in failures:
        print(f"\n{road} {kind} {limit or ''} {change or ''}:\n{err}")
    print(f"{len(runs)} runs, {len(failures)} not as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
