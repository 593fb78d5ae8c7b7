"""C++ emission of straight-line kernels.

Each Kernel becomes one function template over the element type T (float or
double) that reads every input into a local first and writes every output
last, so src == dst is safe. Constants are exact hexadecimal literals of the
correctly rounded float and double values, chosen by qmx_gen_const<T>.
"""
from . import numbers
from .expr import op_count, reachable

# kind -> (C element type, C scale type, real element type of T per precision)
KINDS = {
    "c64": ("qmx_complex64", "double", "double"),
    "c32": ("qmx_complex32", "float", "float"),
    "r64": ("double", "double", "double"),
    "r32": ("float", "float", "float"),
}


class Kernel:
    """One straight-line kernel: outputs[i] is stored to dst[i] (reals).

    template: C++ template name (one per scheme, direction and variant);
    scaled: takes a third argument 'scale' (the graph's param node)."""

    def __init__(self, template, inputs, outputs, scaled, doc=""):
        self.template = template
        self.inputs = inputs      # list of 'in' nodes, index = src position
        self.outputs = outputs
        self.scaled = scaled
        self.doc = doc

    def ops(self):
        return op_count(self.outputs)


def _expr(n, names):
    a = [names[x.id] for x in n.args]
    if n.op == "add":
        return "%s + %s" % (a[0], a[1])
    if n.op == "sub":
        return "%s - %s" % (a[0], a[1])
    if n.op == "mul":
        return "%s * %s" % (a[0], a[1])
    if n.op == "neg":
        return "-%s" % a[0]
    raise ValueError(n.op)


def template_source(k):
    """The function template of kernel k."""
    nodes = reachable(k.outputs)
    names = {}
    lines = []
    for x in k.inputs:
        names[x.id] = "x%d" % x.value
        lines.append("    const T x%d = src[%d];" % (x.value, x.value))
    consts = 0
    temps = 0
    for n in nodes:
        if n.id in names:
            continue
        if n.op == "const":
            names[n.id] = "k%d" % consts
            consts += 1
            lines.insert(0, "    const T %s = qmx_gen_const<T>(%s, %s);" % (
                names[n.id], numbers.c_literal(numbers.to_float(n.value), True),
                numbers.c_literal(numbers.to_double(n.value))))
        elif n.op == "scale":
            names[n.id] = "scale"
        elif n.op == "in":
            raise ValueError("input %s not declared" % n.name)
        else:
            names[n.id] = "t%d" % temps
            temps += 1
            lines.append("    const T %s = %s;" % (names[n.id], _expr(n, names)))
    for i, o in enumerate(k.outputs):
        lines.append("    dst[%d] = %s;" % (i, names[o.id]))
    params = "const T* src, T* dst" + (", T scale" if k.scaled else "")
    adds, muls = k.ops()
    head = "// %s%d additions, %d multiplications\n" % (
        (k.doc + ": ") if k.doc else "", adds, muls)
    unused = "" if k.inputs else "    (void)src;\n"
    return "%stemplate <class T>\nvoid %s(%s) {\n%s%s\n}\n" % (
        head, k.template, params, unused, "\n".join(lines))


def wrapper_decl(cname, kind, scaled):
    elem, scale, _ = KINDS[kind]
    params = "const %s* src, %s* dst" % (elem, elem)
    if scaled:
        params += ", %s scale" % scale
    return "void %s(%s)" % (cname, params)


def wrapper_source(cname, template, kind, scaled):
    _, _, real = KINDS[kind]
    call = "%s<%s>(reinterpret_cast<const %s*>(src), reinterpret_cast<%s*>(dst)%s)" % (
        template, real, real, real, ", scale" if scaled else "")
    return "%s { %s; }\n" % (wrapper_decl(cname, kind, scaled), call)


PRELUDE = """template <class T>
constexpr T qmx_gen_const(float f, double d) {
    if constexpr (sizeof(T) == sizeof(float)) {
        (void)d;
        return f;
    } else {
        (void)f;
        return d;
    }
}
"""
