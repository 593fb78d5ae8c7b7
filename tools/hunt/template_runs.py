"""Runs of one capture under an edited copy of a shipped template, for the
template-key reproductions: the row's verdict, the page's lines and the log."""
import os
import re
import shutil

from hunt_common import page_text, rows, run, shipped


def edited_run(corvane, work, tag, capture, template, edit, extra=()):
    """(exit status, stderr, row, page lines, log) of a run of capture under
    the shipped template with edit(text) applied."""
    folder = os.path.join(work, re.sub(r"[^A-Za-z0-9_.-]", "_", tag))
    os.makedirs(folder)
    shutil.copy2(capture, folder)
    name = os.path.basename(capture)
    tpl = os.path.join(folder, "T.dat")
    with open(shipped(template), newline="") as f:
        text = f.read()
    with open(tpl, "w", newline="") as f:
        f.write(edit(text))
    rc, err = run(corvane, folder, ["/SM", "/f", "/d", folder, "/s", name, "/t", tpl,
                                    "/o", "report.txt", *extra])
    r = rows(os.path.join(folder, "report.txt"))
    row = r[-1] if r else {}
    page = page_text(os.path.join(folder, os.path.splitext(name)[0] + ".html"))
    lines = [s.strip() for s in page.splitlines() if s.strip()]
    log_path = os.path.join(folder, "Corvane_ErrorLog.txt")
    log = open(log_path, errors="replace").read() if os.path.isfile(log_path) else ""
    return rc, err, row, lines, log


def fails(lines, sentence):
    return any(s.startswith(sentence + " Fails") for s in lines)


def section_sub(text, section, old, new):
    """text with old replaced by new once, inside [section] only."""
    m = re.search(r"^\[" + re.escape(section) + r"\][^\[]*", text, re.M)
    assert m and old in m.group(0), (section, old)
    body = m.group(0).replace(old, new, 1)
    return text[:m.start()] + body + text[m.end():]
