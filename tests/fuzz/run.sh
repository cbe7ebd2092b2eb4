#!/usr/bin/env bash
# Runs the fuzz targets of the fuzz build (tests/fuzz/CMakeLists.txt):
#
#   tests/fuzz/run.sh [--seconds N] [--only NAME] [BUILD_DIR] [-- LIBFUZZER_OPTION...]
#
# Each target first runs once over every input that once broke it (crashes/NAME/), then fuzzes
# for N seconds (3 unless told) from its seeds (corpus/NAME/). What it learns is kept in
# BUILD_DIR/fuzz-corpus/NAME/, so a later run goes on from there; an input that breaks it goes to
# BUILD_DIR/fuzz-artifacts/NAME/, never into the tree. Inputs of faults still open
# (open-faults/NAME/) are not run. Exit status 1 when a target broke; the end of its log is shown.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

seconds=3
only=""
build=$here/../../build/fuzz
options=()
while (($#)); do
    case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --) shift; options=("$@"); break ;;
    *) build=$1; shift ;;
    esac
done
build=$(cd "$build" && pwd)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
[ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH=$symbolizer

failed=()
for seeds in "$here"/corpus/*/; do
    name=$(basename "$seeds")
    [ -z "$only" ] || [ "$only" = "$name" ] || continue
    target=$build/tests/fuzz/tolvex_fuzz_$name
    [ -x "$target" ] || { echo "fuzz: $target is not built" >&2; exit 1; }
    corpus=$build/fuzz-corpus/$name
    artifacts=$build/fuzz-artifacts/$name
    log=$build/fuzz-logs/$name.log
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"

    crashes=("$here/crashes/$name"/*)
    if [ -e "${crashes[0]}" ] && ! "$target" "${crashes[@]}" >"$log" 2>&1; then
        echo "FAIL $name: an input that once broke it breaks it again"
        tail -n 40 "$log"
        failed+=("$name")
        continue
    fi
    if "$target" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 ${options[@]+"${options[@]}"} >>"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        echo "PASS $name: ${runs:-?} inputs in ${seconds} s"
    else
        echo "FAIL $name: the input that broke it is in $artifacts/ (log: $log)"
        tail -n 40 "$log"
        failed+=("$name")
    fi
done
((${#failed[@]} == 0)) || { echo "fuzz: broken: ${failed[*]}" >&2; exit 1; }
