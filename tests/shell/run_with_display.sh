#!/usr/bin/env bash
# Runs a program on a fresh X display with a session bus and a tray host:
#   run_with_display.sh PROGRAM [ARGS...]
set -euo pipefail
if [ -z "${TOLVEX_DISPLAY_READY:-}" ]; then
    exec env TOLVEX_DISPLAY_READY=1 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi
trayer --edge top --align right --widthtype request --height 32 --SetDockType true >/dev/null 2>&1 &
tray_host=$!
sleep 0.5
set +e
"$@"
code=$?
set -e
kill "$tray_host" 2>/dev/null || true
exit "$code"
