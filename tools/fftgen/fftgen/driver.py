"""Command line and file writing shared by every driver.

A driver calls main(family, build). build(out) fills an Output; main writes
  kernels_<family>.hpp  declarations of the named wrappers and extra_hpp,
  kernels_<family>.cpp  the templates, the wrappers and extra_cpp,
  kernels_<family>.txt  each template's operation count against its budget,
into the directory given on the command line. A kernel over its budget fails
the run (exit status 1), so the build stops there. Every file starts with the
"generated, do not edit" line, the generator command and the op counts.
"""
import os
import sys

from . import emit


class Output:
    def __init__(self):
        self.templates = {}     # template name -> emit.Kernel
        self.wrappers = []      # (C name, template name, kind, scaled)
        self.budgets = {}       # template name -> (additions, multiplications)
        self.hpp_includes = ['"qmx/core.h"']
        self.cpp_includes = []
        self.extra_hpp = ""
        self.extra_cpp = ""

    def add(self, kernel, budget=None):
        """Register a kernel template once; returns its template name."""
        self.templates.setdefault(kernel.template, kernel)
        if budget is not None:
            self.budgets[kernel.template] = budget
        return kernel.template

    def wrap(self, cname, template, kind, scaled):
        self.wrappers.append((cname, template, kind, scaled))


def _report(out):
    rows = []
    over = 0
    for name, k in out.templates.items():
        adds, muls = k.ops()
        budget = out.budgets.get(name)
        if budget is None:
            verdict = ""
        elif adds <= budget[0] and muls <= budget[1]:
            verdict = "within budget %d, %d" % budget
        else:
            verdict = "OVER budget %d, %d" % budget
            over += 1
        rows.append("%-34s %5d adds %4d muls  %s" % (name, adds, muls, verdict))
    return rows, over


def main(family, build):
    if len(sys.argv) != 2:
        sys.exit("usage: %s <output directory>" % sys.argv[0])
    out_dir = sys.argv[1]
    out = Output()
    build(out)
    rows, over = _report(out)
    command = "python3 tools/fftgen/%s %s" % (os.path.basename(sys.argv[0]), "<dir>")
    banner = ["// generated, do not edit", "// command: " + command, "// op counts:"]
    banner += ["//   " + r for r in rows]
    banner = "\n".join(banner) + "\n"
    guard = "QMX_KERNELS_%s_HPP" % family.upper()

    hpp = [banner, "#ifndef %s\n#define %s\n" % (guard, guard)]
    hpp += ["#include %s" % i for i in out.hpp_includes]
    hpp.append("\nextern \"C\" {")
    for cname, _, kind, scaled in out.wrappers:
        hpp.append(emit.wrapper_decl(cname, kind, scaled) + ";")
    hpp.append("}\n")
    hpp.append(out.extra_hpp)
    hpp.append("#endif")

    cpp = [banner, '#include "kernels_%s.hpp"' % family]
    cpp += ["#include %s" % i for i in out.cpp_includes]
    cpp.append("\nnamespace {\n")
    cpp.append(emit.PRELUDE)
    for k in out.templates.values():
        cpp.append(emit.template_source(k))
    cpp.append("}  // namespace\n")
    cpp.append('extern "C" {')
    for cname, template, kind, scaled in out.wrappers:
        cpp.append(emit.wrapper_source(cname, template, kind, scaled).rstrip())
    cpp.append("}\n")
    cpp.append(out.extra_cpp)

    os.makedirs(out_dir, exist_ok=True)
    _write(os.path.join(out_dir, "kernels_%s.hpp" % family), "\n".join(hpp) + "\n")
    _write(os.path.join(out_dir, "kernels_%s.cpp" % family), "\n".join(cpp) + "\n")
    _write(os.path.join(out_dir, "kernels_%s.txt" % family), "\n".join(rows) + "\n")
    if over:
        sys.exit("fftgen %s: %d kernel(s) over their operation budget (see kernels_%s.txt)"
                 % (family, over, family))


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)
