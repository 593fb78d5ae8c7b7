# Prints, from a ctest LastTest.log, the failure lines of the tests named in
# LastTestsFailed.log ("NUMBER:NAME" lines, read first):
#   awk -f failures.awk LastTestsFailed.log LastTest.log
# A failed test's whole output may be thousands of lines; its assertions and
# the names of its failed cases are what must survive a truncated CI log.
FILENAME == ARGV[1] { sub(/^[0-9]+:/, ""); failed[$0] = 1; next }
/^[0-9]+\/[0-9]+ Test: / {
  name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
  inside = (name in failed)
  if (inside) print "---- " name
  after = 0
  next
}
!inside { next }
/^\[ RUN      \]|^\[       OK \]/ { after = 0 }
/: Failure$/ || /ERROR: (Address|Undefined|Leak)Sanitizer/ || /runtime error:/ { after = 14 }
after > 0 { print; after--; next }
/^\[  FAILED  \]/ || /Test timeout|Exception:|Subprocess aborted/ { print }
