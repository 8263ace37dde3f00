#!/usr/bin/env bash
# Soak of the program's network services on loopback, bounded to a few minutes.
#
# Runs the program headless and soak_load against it: for SOAK_SECONDS seconds normal visits,
# resets, an idle flood larger than the visit counter's connection cap, peers streaming
# megabytes and RFC 868 clients, all at once. soak_load prints the program's resident
# memory, threads and descriptors idle, at their peaks during the soak and after it,
# its CPU during the soak (the whole process and the window's thread), whether every
# normal visit was logged once and how soon after its text was delivered.
#
# The programs come from a Release build with -DCHRONODE_BENCH=ON in $BUILD_DIR
# (configured there when missing, brought up to date on every run).
# Usage: bench/soak_bench.sh                      (SOAK_SECONDS=60, FLOOD=300)
#        SOAK_SECONDS=20 FLOOD=400 BUILD_DIR=build/x bench/soak_bench.sh
# Exit status: 0 when soak_load's targets hold (memory after at most idle + 5 MB,
# threads and descriptors back at idle, every normal visit logged once within 100 ms,
# every RFC 868 client served) and the program ended cleanly on "退出".
set -euo pipefail
cd "$(dirname "$0")/.."
SOAK_SECONDS=${SOAK_SECONDS:-60}
FLOOD=${FLOOD:-300}
BUILD_DIR=${BUILD_DIR:-build/bench-soak}

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHRONODE_BENCH=ON \
    -DCHRONODE_TESTS=OFF -DCHRONODE_WERROR=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target chronode soak_load -j2 >/dev/null
work=$(mktemp -d)
program_pid=""
cleanup() {
  exec 6>&- 2>/dev/null || true
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until file $1 has a line matching the awk pattern $2 and prints field $3 of it.
wait_field() {
  local value=""
  for _ in $(seq 200); do
    value=$(awk "$2 {print \$$3; exit}" "$1" 2>/dev/null)
    [ -n "$value" ] && { echo "$value"; return 0; }
    sleep 0.05
  done
  echo "bench: no '$2' in $1" >&2
  return 1
}

mkfifo "$work/program.in"
mkdir -p "$work/config"
XDG_CONFIG_DIRS="$work/config/xdg" XDG_CONFIG_HOME="$work/config/home" \
  QT_QPA_PLATFORM=offscreen "$BUILD_DIR/chronode" --headless --no-set-clock --no-autostart \
  --sntp-host 127.0.0.1 --time-host 127.0.0.1 --serve-port 0 --visit-port 0 \
  <"$work/program.in" >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
exec 6<>"$work/program.in"
visit_port=$(wait_field "$work/program.out" '/^counting visits on port /' 5)
time_port=$(wait_field "$work/program.out" '/^serving RFC 868 time on port /' 7)
sleep 1

status=0
"$BUILD_DIR/bench/soak_load" --pid "$program_pid" --visit-port "$visit_port" \
  --time-port "$time_port" --program-output "$work/program.out" --seconds "$SOAK_SECONDS" \
  --flood "$FLOOD" --max-seconds 300 || status=1

echo "退出" >&6
exec 6>&-
for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program_pid" 2>/dev/null; then
  echo "bench: the program did not end on 退出" >&2
  status=1
elif ! wait "$program_pid"; then
  echo "bench: the program ended with an error" >&2
  status=1
fi
program_pid=""
errors=$(grep -c . "$work/program.err" || true)
if [ "$errors" -gt 0 ]; then
  echo "program standard error: $errors lines, first: $(head -n 3 "$work/program.err" | tr '\n' '|')"
fi
exit $status
