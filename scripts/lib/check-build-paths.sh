#!/usr/bin/env bash
# check-build-paths.sh PROGRAM FOLDER...: fails, naming what it found, when the program file
# contains any of the folders: a shipped build must not carry the build machine's source and
# build folders.
set -euo pipefail

program=$1
shift
status=0
for folder in "$@"; do
    found=$(strings -a "$program" | grep -F -- "$folder" || true)
    if [ -n "$found" ]; then
        echo "${0##*/}: $program contains the path $folder, for example:" >&2
        sed -n 1,5p <<<"$found" >&2
        status=1
    fi
done
exit "$status"
