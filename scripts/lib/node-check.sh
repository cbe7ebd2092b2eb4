#!/usr/bin/env bash
# node-check.sh: fails, saying in one line what to install, unless the Node.js and npm on PATH can
# run the web interface's build tools (Vite), which need Node.js 20.19 or newer on the 20 line, or
# 22.12 or newer; Debian 12's own nodejs is 18.
set -euo pipefail

found="no Node.js"
if command -v node >/dev/null; then
    version=$(node --version 2>/dev/null || true)
    found="Node.js ${version:-of no version}"
    if [[ $version =~ ^v([0-9]+)\.([0-9]+)\. ]]; then
        major=${BASH_REMATCH[1]}
        minor=${BASH_REMATCH[2]}
        if ((major == 20 && minor >= 19 || major == 22 && minor >= 12 || major > 22)); then
            command -v npm >/dev/null && exit 0
            found="$found without npm"
        fi
    fi
fi
echo "setup: found $found; the web build needs Node.js 20.19 or newer (on 21 and 22: 22.12 or newer) with npm: install the nodejs package of nodejs.org's Debian repository (NodeSource), which brings npm" >&2
exit 1
