#!/bin/sh
# Runs a command on the X display with a window manager managing it:
#   with_window_manager.sh WM COMMAND...
# The manager is started first and stopped after; the command's status is kept.
wm=$1
shift
"$wm" >/dev/null 2>&1 &
pid=$!
# The manager owns the screen once it names its check window on the root.
i=0
while [ $i -lt 100 ]; do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
  i=$((i + 1))
done
"$@"
status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
