"""Generator of the straight-line FFT kernels and constant tables.

Shared passes, one module each:
  expr      symbolic values: a hash-consed DAG of real +, -, *, negation and
            constants, simplified as it is built (zeros, ones, negations,
            x - x, common subexpressions); Complex pairs over it.
  numbers   constants in high precision (decimal), rounded once to float and
            double.
  schemes   transform schemes on Complex values: rotations by roots of unity
            (free, sqrt(1/2) form or full product), radix-2/4 splits, and the
            real forward/inverse wrappers that feed zero imaginary parts or
            conjugate-symmetric bins into a complex scheme and keep only the
            outputs a real kernel stores.
  emit      C++ emission: one template over the element type per kernel, thin
            named wrappers, tables, and the operation count of each kernel.
  driver    the command line and file writing every driver shares.

Adding a driver (one kernel family):
  1. Write tools/fftgen/gen_<family>.py. Build each kernel as a list of
     emit.Kernel (see gen_pow2.py): make inputs with expr.Graph, run a scheme
     from schemes (or your own one over Complex), list the outputs.
  2. Call driver.main("<family>", build) where build(out) fills the
     driver.Output (kernels, wrappers, extra C++ such as tables, and budgets
     for the op-count report).
  3. Append <family> to FFTGEN_DRIVERS in fft/CMakeLists.txt. The build then
     writes <build>/fft/generated/kernels_<family>.hpp and .cpp and
     kernels_<family>.txt (op counts against budgets), and compiles the .cpp
     into qmx.
The generated header declares every wrapper, so another family's table can
name kernels of this one.
"""
