"""Symbolic real values as a hash-consed DAG, simplified while it is built.

Nodes are immutable and unique per (op, operands) inside one Graph, so equal
subexpressions are shared (CSE) for free. Constants are exact Fractions of
their high-precision value; the emitter rounds them to the element type.
Negation is pushed outwards so that it folds into additions and subtractions
and costs nothing: a product with a negative constant becomes the negation of
the product with its magnitude.
"""
from fractions import Fraction


class Node:
    __slots__ = ("op", "args", "value", "id", "name")

    def __init__(self, op, args, value, id_, name=None):
        self.op = op          # 'const', 'in', 'scale', 'add', 'sub', 'mul', 'neg'
        self.args = args      # operand nodes
        self.value = value    # Fraction for 'const', input index for 'in'
        self.id = id_
        self.name = name      # input / parameter name for leaves

    def is_const(self, v=None):
        return self.op == "const" and (v is None or self.value == v)

    def __repr__(self):
        if self.op == "const":
            return str(float(self.value))
        if self.op in ("in", "scale"):
            return self.name
        if self.op == "neg":
            return "-(%r)" % (self.args[0],)
        sym = {"add": "+", "sub": "-", "mul": "*"}[self.op]
        return "(%r %s %r)" % (self.args[0], sym, self.args[1])


class Graph:
    """Owner of the nodes of one kernel."""

    def __init__(self):
        self._table = {}
        self._count = 0
        self.zero = self.const(0)
        self.one = self.const(1)

    def _node(self, op, args, value=None, name=None):
        key = (op, tuple(a.id for a in args), value, name)
        n = self._table.get(key)
        if n is None:
            n = Node(op, tuple(args), value, self._count, name)
            self._count += 1
            self._table[key] = n
        return n

    # leaves ---------------------------------------------------------------
    def const(self, v):
        return self._node("const", (), Fraction(v))

    def input(self, index, name):
        return self._node("in", (), index, name)

    def param(self, name):
        return self._node("scale", (), None, name)

    # arithmetic -----------------------------------------------------------
    def neg(self, a):
        if a.op == "const":
            return self.const(-a.value)
        if a.op == "neg":
            return a.args[0]
        if a.op == "sub":
            # b - a when it is already formed, so a - b and b - a share one node
            other = self._table.get(("sub", (a.args[1].id, a.args[0].id), None, None))
            if other is not None:
                return other
        return self._node("neg", (a,))

    def add(self, a, b):
        if a.is_const(0):
            return b
        if b.is_const(0):
            return a
        if a.op == "const" and b.op == "const":
            return self.const(a.value + b.value)
        if b.op == "neg":
            return self.sub(a, b.args[0])
        if a.op == "neg":
            return self.sub(b, a.args[0])
        if a.id > b.id:
            a, b = b, a
        return self._node("add", (a, b))

    def sub(self, a, b):
        if b.is_const(0):
            return a
        if a.is_const(0):
            return self.neg(b)
        if a is b:
            return self.zero
        if a.op == "const" and b.op == "const":
            return self.const(a.value - b.value)
        if b.op == "neg":
            return self.add(a, b.args[0])
        if a.op == "neg":
            return self.neg(self.add(a.args[0], b))
        other = self._table.get(("sub", (b.id, a.id), None, None))
        if other is not None:
            return self._node("neg", (other,))
        return self._node("sub", (a, b))

    def mul(self, a, b):
        if b.op == "const":
            a, b = b, a
        if a.op == "const":
            if a.value == 0:
                return self.zero
            if a.value == 1:
                return b
            if a.value == -1:
                return self.neg(b)
            if b.op == "const":
                return self.const(a.value * b.value)
            if a.value < 0:
                return self.neg(self.mul(self.const(-a.value), b))
            if b.op == "neg":
                return self.neg(self.mul(a, b.args[0]))
            if b.op == "add" and b.args[0] is b.args[1]:
                # k (x + x) = (2k) x: the doubling folds into the constant
                return self.mul(self.const(2 * a.value), b.args[0])
            return self._node("mul", (a, b))
        if a.op == "neg":
            return self.neg(self.mul(a.args[0], b))
        if b.op == "neg":
            return self.neg(self.mul(a, b.args[0]))
        if a.id > b.id:
            a, b = b, a
        return self._node("mul", (a, b))


class Complex:
    """A complex value over one Graph; the scheme code works on these."""

    __slots__ = ("g", "re", "im")

    def __init__(self, g, re, im=None):
        self.g = g
        self.re = re
        self.im = g.zero if im is None else im

    def __add__(self, o):
        g = self.g
        return Complex(g, g.add(self.re, o.re), g.add(self.im, o.im))

    def __sub__(self, o):
        g = self.g
        return Complex(g, g.sub(self.re, o.re), g.sub(self.im, o.im))

    def __neg__(self):
        g = self.g
        return Complex(g, g.neg(self.re), g.neg(self.im))

    def conj(self):
        return Complex(self.g, self.re, self.g.neg(self.im))

    def times_i(self, sign):
        """Multiplication by sign * i (sign +1 or -1): no arithmetic."""
        g = self.g
        if sign > 0:
            return Complex(g, g.neg(self.im), self.re)
        return Complex(g, self.im, g.neg(self.re))

    def scale(self, k):
        """Product with a real node k (both parts)."""
        g = self.g
        return Complex(g, g.mul(k, self.re), g.mul(k, self.im))

    def mul_const(self, c, s):
        """Full product with the constant c + i s (Fractions)."""
        g = self.g
        cc, ss = g.const(c), g.const(s)
        return Complex(g, g.sub(g.mul(cc, self.re), g.mul(ss, self.im)),
                       g.add(g.mul(ss, self.re), g.mul(cc, self.im)))


def reachable(outputs):
    """Nodes reachable from outputs, operands before users (post-order)."""
    seen = set()
    order = []
    for root in outputs:
        stack = [(root, False)]
        while stack:
            n, done = stack.pop()
            if done:
                order.append(n)
                continue
            if n.id in seen:
                continue
            seen.add(n.id)
            stack.append((n, True))
            for a in reversed(n.args):
                if a.id not in seen:
                    stack.append((a, False))
    return order


def op_count(outputs):
    """(additions, multiplications) of the DAG that computes outputs."""
    adds = muls = 0
    for n in reachable(outputs):
        if n.op in ("add", "sub"):
            adds += 1
        elif n.op == "mul":
            muls += 1
    return adds, muls
