#!/usr/bin/env bash
# RFC 868 server load benchmark on loopback.
#
# Builds (Release, into $BENCH_DIR) the load program, the two minimal reference servers
# (one thread that accepts, writes and closes; one thread per connection) and the host
# of the library's TIdTimeServer, then runs N connections at each concurrency level
# against each server in the same run and prints the rates, latencies and the ratios
# of the time server to each reference. By default the program itself is measured
# (headless, on --serve-port), with its own listen queue (the system's maximum); the
# references take BACKLOG, the same by default. TARGET=host measures the library's
# server in a small host instead, listening with BACKLOG too (BACKLOG=15 shows the
# component's default queue, which drops connects at C=64 in every server here).
#
# Usage: bench/rfc868_bench.sh            (N=20000, LEVELS="1 8 64", ROUNDS=3)
#        N=5000 LEVELS="8" ROUNDS=1 TARGET=host BACKLOG=15 bench/rfc868_bench.sh
# Exit status: 0 when every connection of every run was served right and the time
# server's threads and descriptors came back to their idle counts.
set -euo pipefail
cd "$(dirname "$0")/.."
N=${N:-20000}
LEVELS=${LEVELS:-"1 8 64"}
TARGET=${TARGET:-chronode}  # chronode: the program; host: the library's server in a small host
BACKLOG=${BACKLOG:-4096}    # listen backlog of the references (and of the host)
ROUNDS=${ROUNDS:-3}     # rounds per level; the rates reported are the medians
out=${BENCH_DIR:-build/bench-rfc868}
mkdir -p "$out"

cmake -S . -B "$out/lib" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHRONODE_TESTS=OFF \
  -DCHRONODE_WERROR=OFF -DCHRONODE_BENCH=ON >/dev/null
targets=(rfc868_load rfc868_ref_single rfc868_ref_threads rfc868_host)
[ "$TARGET" = chronode ] && targets+=(chronode)
cmake --build "$out/lib" --target "${targets[@]}" >/dev/null
bin="$out/lib/bench"

pids=()
cleanup() {
  [ "$TARGET" = chronode ] && { echo "退出" >&4; sleep 1; } 2>/dev/null
  exec 4>&- 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

# Starts a server that prints "port N"; sets PORT and PID.
start_server() {
  local name=$1; shift
  "$@" >"$out/$name.out" &
  PID=$!
  pids+=("$PID")
  for _ in $(seq 100); do
    PORT=$(awk '/^port /{print $2}' "$out/$name.out" 2>/dev/null)
    [ -n "$PORT" ] && return 0
    sleep 0.05
  done
  echo "bench: $name did not start" >&2
  exit 1
}

start_server single "$bin/rfc868_ref_single" --max-seconds 1800 --backlog "$BACKLOG"
single_port=$PORT
start_server threads "$bin/rfc868_ref_threads" --max-seconds 1800 --backlog "$BACKLOG"
threads_port=$PORT
rm -f "$out/server.in"
mkfifo "$out/server.in"
if [ "$TARGET" = chronode ]; then
  server_port=${SERVE_PORT:-37037}
  "$out/lib/chronode" --headless --no-set-clock --no-autostart --sntp-host 127.0.0.1 \
    --sntp-port 9 --time-host 127.0.0.1 --time-port 9 --serve-port "$server_port" \
    --visit-port 0 --ntp-serve-port off <"$out/server.in" >"$out/chronode.out" 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  exec 4>"$out/server.in"  # the program reads its commands from here
  sleep 2
  label=chronode
else
  "$bin/rfc868_host" --max-seconds 1800 --backlog "$BACKLOG" <"$out/server.in" \
    >"$out/host.out" &
  server_pid=$!
  pids+=("$server_pid")
  exec 4>"$out/server.in"  # the host serves until this closes
  for _ in $(seq 100); do
    server_port=$(awk '/^port /{print $2}' "$out/host.out" 2>/dev/null)
    [ -n "$server_port" ] && break
    sleep 0.05
  done
  label=timeserver
fi

status=0
declare -A rate rates
run() {  # name port concurrency [extra args]
  local name=$1 port=$2 c=$3; shift 3
  local line
  if ! line=$("$bin/rfc868_load" --port "$port" --connections "$N" --concurrency "$c" \
      --label "$name" "$@"); then
    status=1
  fi
  echo "$line"
  rates[$name.$c]+="$(echo "$line" | head -n 1 | sed -n 's/.* rate=\([0-9.]*\).*/\1/p') "
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# The three servers take turns, round after round, so that a busy moment of the
# machine does not fall on one of them only.
for c in $LEVELS; do
  for _ in $(seq "$ROUNDS"); do
    run single "$single_port" "$c"
    run threads "$threads_port" "$c"
    run "$label" "$server_port" "$c" --pid "$server_pid"
  done
  for name in single threads "$label"; do rate[$name.$c]=$(median <<<"${rates[$name.$c]}"); done
done

echo
echo "median of $ROUNDS rounds per level"
printf '%-6s %12s %12s %12s %16s %16s\n' C single/s threads/s "$label/s" "vs threads" "vs single"
for c in $LEVELS; do
  s=${rate[single.$c]} t=${rate[threads.$c]} m=${rate[$label.$c]}
  printf '%-6s %12s %12s %12s %16s %16s\n' "$c" "$s" "$t" "$m" \
    "$(awk -v a="$m" -v b="$t" 'BEGIN{printf "%.2f", a/b}')" \
    "$(awk -v a="$m" -v b="$s" 'BEGIN{printf "%.2f", a/b}')"
done
exit $status
