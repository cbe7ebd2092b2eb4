#!/usr/bin/env bash
# Runs a program on a fresh X display with a session bus, a window manager and a tray host:
#   run_with_display.sh PROGRAM [ARGS...]
set -euo pipefail
if [ -z "${TOLVEX_DISPLAY_READY:-}" ]; then
    exec env TOLVEX_DISPLAY_READY=1 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi
# The window manager carries out minimising and restoring, as on a desktop; its own panel and
# tray are off, so the tray host is trayer.
jwm -f "$(dirname "$0")/window-manager.jwmrc" >/dev/null 2>&1 &
window_manager=$!
trayer --edge top --align right --widthtype request --height 32 --SetDockType true >/dev/null 2>&1 &
tray_host=$!
sleep 0.5
set +e
"$@"
code=$?
set -e
kill "$tray_host" "$window_manager" 2>/dev/null || true
exit "$code"
