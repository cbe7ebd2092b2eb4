#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: wine-tests.sh BUILD_FOLDER.
#
# The whole tier runs under one private X server: a window needs one, and a Wine server started
# without a display makes later windows fail. No window manager runs there, so Wine is told to
# manage the windows itself (else it waits two seconds for one at every window that is hidden),
# and its desktop, started with the prefix, is let end so that it starts again so told.
# The build's own prefix is made first (test discovery would time out making it, and tests
# started together race to make it), and the Wine server, which outlives the last program by a
# few seconds, is waited for before the X server goes. Wine's schtasks is a stub (its /Query
# always answers 0, its /Create fails): the build's stand-in tool takes its place in the prefix,
# run in place of Wine's own (a native override), so that the autostart task goes through the
# real code.
# Wine itself now and then loses a test run (a crash in its own teardown, a reply that never comes
# on a loaded machine), so a test that fails runs once more; the failed attempt's output is still
# shown. A test that fails twice fails the tier.
set -euo pipefail

build=$(cd "${1:?usage: wine-tests.sh BUILD_FOLDER}" && pwd)
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
wine=$(cached TOLVEX_WINE)
[ -x "$wine" ] || { echo "wine-tests: the build found no Wine" >&2; exit 1; }
prefix=$(cached TOLVEX_WINE_PREFIX)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineserver=$(dirname "$wine")/wineserver
# A server of this prefix left from a run without a display would serve this one too.
"$wineserver" -k 2>/dev/null || true

# The prefix's setup is part of the tier: a step that fails ends it, with the step's output, and
# TOLVEX_WINE_STANDINS tells the tests that the stand-ins are in place, so that a test that finds
# one missing fails rather than being skipped as on a system without it.
export TOLVEX_WINE_STANDINS=1
# shellcheck disable=SC2016 # expanded by the shell under the X server
xvfb-run -a bash -c '
    set -euo pipefail
    wine=$1 wineserver=$2 build=$3
    trap "\"\$wineserver\" -w" EXIT
    setup() {
        local output
        output=$("$@" 2>&1) || { printf "wine-tests: the setup failed: %s\n%s\n" "$*" "$output" >&2; return 1; }
    }
    setup "$wine" wineboot -i
    setup "$wine" reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f
    setup cp "$build/tests/tolvex-standin-tool.exe" "$WINEPREFIX/drive_c/windows/system32/schtasks.exe"
    setup "$wine" reg add "HKCU\\Software\\Wine\\DllOverrides" /v schtasks.exe /d native /f
    "$wineserver" -w
    ctest --test-dir "$build" --output-on-failure -j4 --repeat until-pass:2' wine-tests "$wine" "$wineserver" "$build"
