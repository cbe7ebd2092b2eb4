# shellcheck shell=bash
# Sourced by scripts/run and scripts/bench: building what they run of the demo preset and starting
# its parts (the fake service, a private desktop, the program). Every process is started in a
# process group of its own and recorded, so demo_stop_all ends it together with whatever it
# started in turn.

demo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# demo_use_build DIR: the build folder whose program, service and update the demo runs, and where
# it keeps its installed copy, home and logs.
demo_use_build() {
    demo_build_dir=$1
    # The program runs as an installed copy with the engine beside it (demo_install): installing
    # the update that the fake service offers replaces the copy, never the build's own file.
    demo_installed=$demo_build_dir/installed
    demo_program=$demo_installed/tolvex
    demo_service=$demo_build_dir/tests/tolvex-fake-service
    # The update the fake service offers: the program built again with the next version, signed
    # with the build's own update key (built with the service).
    demo_update=$demo_build_dir/tests/tolvex-next
}
demo_use_build "$demo_root/build/demo"
# The demo preset's primary and fallback API hosts, its download host, and its public DNS
# address (the reconnect after sleep or at start waits until that accepts a connection).
demo_ports=(47301 47302 47304 47306)

demo_groups=()      # process groups started, oldest first
demo_work=""        # scratch folder (fifos, the display number, the bus address)
demo_service_pid=""
demo_service_in=""  # the fake service's standard input, held open while it runs
demo_program_pid=""
demo_env=()         # NAME=VALUE words of the program's own home, from demo_use_home

demo_fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# demo_claim: one demo at a time, as its copy, ports and logs are one. The lock on demo.lock in the
# build folder is held by this shell alone (on descriptor 9, which the lasting processes it starts
# do not keep: a browser the program opens may outlive the demo) until it ends; a second run that
# finds it held says so and ends before it builds, copies or starts anything.
demo_claim() {
    mkdir -p "$demo_build_dir"
    exec 9>>"$demo_build_dir/demo.lock"
    flock -n 9 || demo_fail "the demo runs already (another scripts/run): end that one first"
}

# What demo_build has scripts/setup install: the demo's own packages; the benchmarks need the
# test tiers' WebDriver as well.
demo_setup_mode=demo

# demo_build TARGET...: the named targets of the demo preset (the build makes the web interface
# the program embeds, when its sources changed). With nothing changed, nothing is built.
demo_build() {
    "$demo_root/scripts/setup" "$demo_setup_mode"
    (cd "$demo_root" && cmake --preset demo >/dev/null && cmake --build --preset demo --target "$@")
}

# The program, the engine and the rule-set resource into the installed folder, also after an
# installed update replaced the program there. The program looks for the engine next to itself
# first (the build leaves the stand-in in binaries/) and seeds its rule-set from resources/ there.
# Copies, not links: the engine is recognised by its executable's name.
demo_install() {
    local file target
    mkdir -p "$demo_installed/resources"
    for file in tolvex binaries/sing-box resources/geoip-ru.srs; do
        target=$demo_installed/${file#binaries/}
        cmp -s "$demo_build_dir/$file" "$target" || cp "$demo_build_dir/$file" "$target"
    done
}

# demo_use_home DIR: the program's settings, session, web-view data, logs and autostart entry go
# under DIR, as under a home of its own; the environment words are left in demo_env.
demo_use_home() {
    local home=$1 word
    demo_env=(
        "HOME=$home" "XDG_CONFIG_HOME=$home/.config" "XDG_DATA_HOME=$home/.local/share"
        "XDG_CACHE_HOME=$home/.cache" "XDG_STATE_HOME=$home/.local/state"
        "XDG_DESKTOP_DIR=$home/Desktop" "TMPDIR=$home/tmp"
    )
    for word in "${demo_env[@]}"; do mkdir -p "${word#*=}"; done
}

# Makes the scratch folder and stops everything at exit, however the script ends.
demo_init() {
    demo_work=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-demo.XXXXXX")
    trap demo_stop_all EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# demo_spawn COMMAND [ARGS...]: starts the command in a new process group and records it; the
# group's id is the command's pid, left in demo_spawned. Redirections of the call reach the
# command, but this shell opens them (a fifo needs its other end opened first).
# A background child of this shell never leads its group, so setsid(1) makes the group without
# forking and $! is the command itself.
demo_spawn() {
    setsid "$@" 9>&- &
    demo_spawned=$!
    demo_groups+=("$demo_spawned")
}

# demo_wait_for FILE TEXT SECONDS PID: until a line of FILE contains TEXT; fails at the deadline or
# once PID has ended.
demo_wait_for() {
    local deadline=$((SECONDS + $3))
    until grep -qF -- "$2" "$1" 2>/dev/null; do
        kill -0 "$4" 2>/dev/null || return 1
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# demo_start_service LOG STATE: the fake service on the demo's ports, its output in LOG, its
# accounts and sessions kept in the file STATE (so that a restarted demo still knows the session
# the program holds), the build's rule-set served on the download host. It reads commands on
# standard input and stops at its end, so this shell holds the input open until
# demo_stop_service.
demo_start_service() {
    local log=$1 state=$2 fifo=$demo_work/service.in args=() port
    for port in "${demo_ports[@]}"; do args+=(--port "$port"); done
    args+=(--state "$state" --ruleset "$demo_build_dir/resources/geoip-ru.srs"
           --update-version "$(cat "$demo_update.version")" --update-package "$demo_update"
           --update-signature "$demo_update.minisig")
    mkfifo "$fifo"
    # Spawned here rather than through demo_spawn: the child opens the fifo, and this shell would
    # block opening it for reading with no writer yet.
    setsid "$demo_service" "${args[@]}" <"$fifo" >"$log" 2>&1 9>&- &
    demo_service_pid=$!
    demo_groups+=("$demo_service_pid")
    exec {demo_service_in}>"$fifo"
    rm -f "$fifo"
    # A bound for a service that never comes up: with the sanitizers on (a test build's), a loaded
    # machine has taken more than 10 s to make the update offer ready.
    demo_wait_for "$log" "tolvex-fake-service: ready" 30 "$demo_service_pid" ||
        demo_fail "the fake service did not start (ports ${demo_ports[*]} in use?); its output: $log"
}

# demo_stop_service: "quit", then the group's stop if it is still there after 5 s.
demo_stop_service() {
    [ -n "$demo_service_pid" ] || return 0
    # A service that has already ended would take this shell down with SIGPIPE.
    (trap '' PIPE && printf 'quit\n' >&"$demo_service_in") 2>/dev/null || true
    exec {demo_service_in}>&-
    local i
    for ((i = 0; i < 50; i++)); do
        kill -0 "$demo_service_pid" 2>/dev/null || break
        sleep 0.1
    done
    demo_stop_group "$demo_service_pid"
    demo_forget "$demo_service_pid"
    demo_service_pid=""
}

# demo_start_desktop LOG_DIR: a private X server with a session bus and a tray host (the program
# shows a tray icon), exported to the programs started afterwards.
demo_start_desktop() {
    local logs=$1 i
    demo_spawn Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$demo_work/display" \
        >"$logs/xvfb.log" 2>&1
    local xvfb=$demo_spawned
    for ((i = 0; i < 100; i++)); do
        grep -q '^[0-9][0-9]*$' "$demo_work/display" 2>/dev/null && break
        kill -0 "$xvfb" 2>/dev/null || demo_fail "Xvfb did not start; its output: $logs/xvfb.log"
        sleep 0.1
    done
    grep -q '^[0-9][0-9]*$' "$demo_work/display" || demo_fail "Xvfb did not report its display"
    DISPLAY=":$(cat "$demo_work/display")"
    export DISPLAY
    unset WAYLAND_DISPLAY
    # No accessibility bus: nothing here reads it, and it only slows every start.
    export NO_AT_BRIDGE=1

    demo_spawn dbus-daemon --session --nofork --print-address=1 >"$demo_work/bus" 2>"$logs/dbus.log"
    demo_wait_for "$demo_work/bus" "unix:" 10 "$demo_spawned" ||
        demo_fail "the session bus did not start; its output: $logs/dbus.log"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$demo_work/bus")
    export DBUS_SESSION_BUS_ADDRESS

    demo_spawn trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
        >"$logs/trayer.log" 2>&1
    sleep 0.5
}

# demo_start_program OUTPUT [NAME=VALUE...]: the program with the given environment additions,
# its standard output and errors to OUTPUT (a file, or a fifo whose reader is already started);
# its pid in demo_program_pid.
demo_start_program() {
    local output=$1
    shift
    demo_spawn env "$@" "$demo_program" >"$output" 2>&1
    demo_program_pid=$demo_spawned
}

# demo_stop_group PGID: SIGTERM to the group, SIGKILL to what is left of it after 5 s.
demo_stop_group() {
    local group=$1 i
    kill -TERM -- "-$group" 2>/dev/null || return 0
    for ((i = 0; i < 50; i++)); do
        kill -0 -- "-$group" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
}

# demo_forget PGID: drops a stopped group from the record.
demo_forget() {
    local kept=() group
    for group in "${demo_groups[@]}"; do
        [ "$group" = "$1" ] || kept+=("$group")
    done
    demo_groups=("${kept[@]}")
}

# demo_stop_program: the program's group only (the desktop and the service stay up).
demo_stop_program() {
    [ -n "$demo_program_pid" ] || return 0
    demo_stop_group "$demo_program_pid"
    demo_forget "$demo_program_pid"
    demo_program_pid=""
}

# Every group started, newest first, so the program goes before the desktop it draws on.
demo_stop_all() {
    demo_stop_service
    local i
    for ((i = ${#demo_groups[@]} - 1; i >= 0; i--)); do
        demo_stop_group "${demo_groups[i]}"
    done
    demo_groups=()
    if [ -n "$demo_work" ]; then
        rm -rf "$demo_work"
        demo_work=""
    fi
}
