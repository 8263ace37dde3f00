#!/usr/bin/env bash
# Visit counter load benchmark on loopback.
#
# Runs the program headless and the reference counter (visit_ref: one thread, one epoll
# loop, the same listen backlog: the system's maximum) side by side, then at each concurrency level makes
# N visits (connect, send a short name, close) to each with visit_load, and prints both
# rates and their ratio. Checks that the program counted every visit exactly once, and
# prints its resident memory (VmRSS) idle, after the load and after "清空".
#
# The programs come from a Release build with -DCHRONODE_BENCH=ON in $BUILD_DIR (configured
# there when missing, brought up to date on every run):
#   cmake -S . -B build/bench-visit -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHRONODE_BENCH=ON \
#     -DCHRONODE_WERROR=OFF
#   cmake --build build/bench-visit --target chronode visit_load visit_ref
# Usage: bench/visit_bench.sh                  (N=10000, LEVELS="1 32", ROUNDS=3)
#        BUILD_DIR=build/x N=2000 LEVELS="32" ROUNDS=1 bench/visit_bench.sh
#        SNTP=dead bench/visit_bench.sh        (no time server answers)
#
# The program's one-second clock tick asks its SNTP server for the time on the GUI
# thread and waits up to 500 ms for an answer. With nobody on 127.0.0.1:123 every tick
# waits out that time, so the visits are served only half of each second and the full
# accept queue drops connects (1 s SYN retries). By default a small SNTP responder on
# loopback answers at once, so that the run measures the visit path; SNTP=dead keeps
# the waiting tick (about 110 visits/s instead of about 480 at C=1, N=2000).
# Exit status: 0 when every run sent and counted every visit exactly once and the
# program ended cleanly on "退出".
set -euo pipefail
cd "$(dirname "$0")/.."
N=${N:-10000}
LEVELS=${LEVELS:-"1 32"}
BUILD_DIR=${BUILD_DIR:-build/bench-visit}
MAX_SECONDS=${MAX_SECONDS:-900}  # per load run; every process here stops by itself
SNTP=${SNTP:-live}               # live: a loopback SNTP responder; dead: none
# Rounds per level; the rates reported are the medians.
ROUNDS=${ROUNDS:-3}
# A connect the full queue dropped is made again after this many ms (0: wait for the
# kernel's SYN resends, 1 s then 3 s; see visit_load.cpp).
CONNECT_RETRY_MS=${CONNECT_RETRY_MS:-100}

load=$BUILD_DIR/bench/visit_load
ref=$BUILD_DIR/bench/visit_ref
# Built every time (a no-op when up to date), so that the run never measures stale programs.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHRONODE_BENCH=ON \
    -DCHRONODE_TESTS=OFF -DCHRONODE_WERROR=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target chronode visit_load visit_ref -j2 >/dev/null
work=$(mktemp -d)
pids=()
cleanup() {
  exec 5>&- 6>&- 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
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
rss_kb() { awk '/^VmRSS:/{print $2}' "/proc/$1/status"; }

# The reference and the program read their commands from FIFOs held open here.
mkfifo "$work/ref.in" "$work/program.in"
"$ref" --backlog 4096 --max-seconds $((MAX_SECONDS * 6)) \
  <"$work/ref.in" >"$work/ref.out" 2>&1 &
ref_pid=$!
pids+=("$ref_pid")
exec 5<>"$work/ref.in"  # read-write: never blocks, even when the reader failed
ref_port=$(wait_field "$work/ref.out" '/^port /' 2)

# A minimal SNTP server on loopback: answers each request in server mode with the
# request's transmit stamp echoed as originate, as the program's client checks.
sntp_args=()
if [ "$SNTP" = live ]; then
  cat >"$work/sntp.py" <<'PY'
import socket, struct, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print("port", s.getsockname()[1], flush=True)
s.settimeout(1.0)
end = time.monotonic() + float(sys.argv[1])
while time.monotonic() < end:
    try:
        request, peer = s.recvfrom(512)
    except socket.timeout:
        continue
    if len(request) < 48:
        continue
    now = time.time() + 2208988800
    stamp = struct.pack("!II", int(now), int((now % 1) * 2**32))
    s.sendto(bytes([0x24, 2, 0, 0]) + bytes(8) + b"LOCL" + stamp + request[40:48] + stamp + stamp,
             peer)
PY
  # The program waits for this answer on its GUI thread once a second; with every core
  # busy with clients the responder could be left waiting for a core for tens of ms,
  # stalling the visits meanwhile. Real-time scheduling (where allowed) lets it answer
  # at once, as a time server on the network would.
  rt=()
  chrt -f 1 true 2>/dev/null && rt=(chrt -f 1)
  "${rt[@]}" python3 "$work/sntp.py" $((MAX_SECONDS * 6)) >"$work/sntp.out" 2>&1 &
  pids+=("$!")
  sntp_args=(--sntp-port "$(wait_field "$work/sntp.out" '/^port /' 2)")
fi

mkdir -p "$work/config"
XDG_CONFIG_DIRS="$work/config/xdg" XDG_CONFIG_HOME="$work/config/home" \
  QT_QPA_PLATFORM=offscreen "$BUILD_DIR/chronode" --headless --no-set-clock --no-autostart \
  --sntp-host 127.0.0.1 --time-host 127.0.0.1 --serve-port 0 --visit-port 0 --ntp-serve-port off "${sntp_args[@]}" \
  <"$work/program.in" >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
pids+=("$program_pid")
exec 6<>"$work/program.in"
program_port=$(wait_field "$work/program.out" '/^counting visits on port /' 5)
sleep 1  # settled: the idle figure is taken with the event loop running
rss_idle=$(rss_kb "$program_pid")

status=0
declare -A rate line rates counts
run() {  # label concurrency [watch arguments]
  local label=$1 c=$2; shift 2
  local port=$ref_port
  [ "$label" = program ] && port=$program_port
  if ! line[$label.$c]=$("$load" --port "$port" --visits "$N" \
      --concurrency "$c" --label "$label" --max-seconds "$MAX_SECONDS" \
      --connect-retry-ms "$CONNECT_RETRY_MS" "$@"); then
    status=1
  fi
  echo "${line[$label.$c]}"
  local r
  r=$(sed -n 's/.* rate=\([0-9.]*\).*/\1/p' <<<"${line[$label.$c]}")
  rates[$label.$c]+="${r:-0} "
  counts[$label.$c]+="$(sed -n 's/.* counted=\([0-9]*\) .*/\1/p' <<<"${line[$label.$c]}") "
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

for c in $LEVELS; do
  for _ in $(seq "$ROUNDS"); do
    run reference "$c" --ref-pid "$ref_pid" --ref-output "$work/ref.out"
    run program "$c" --program-output "$work/program.out"
  done
  rate[reference.$c]=$(median <<<"${rates[reference.$c]}")
  rate[program.$c]=$(median <<<"${rates[program.$c]}")
done
rss_after=$(rss_kb "$program_pid")

# "清空" clears both logs; the memory they held should go back.
echo "清空" >&6
sleep 2
rss_cleared=$(rss_kb "$program_pid")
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
echo quit >&5
exec 5>&-
wait "$ref_pid" || true

echo
echo "SNTP server: $SNTP; dropped connects made again after: ${CONNECT_RETRY_MS} ms"
echo "median of $ROUNDS rounds per level (rates of each round: reference | program)"
printf '%-4s %8s %14s %14s %8s %16s\n' C N reference/s program/s ratio "program counted"
for c in $LEVELS; do
  wrong=$(tr ' ' '\n' <<<"${counts[program.$c]}" | grep . | grep -cvx "$N" || true)
  printf '%-4s %8s %14s %14s %8s %16s   %s| %s\n' "$c" "$N" "${rate[reference.$c]}" \
    "${rate[program.$c]}" \
    "$(awk -v a="${rate[program.$c]}" -v b="${rate[reference.$c]}" \
      'BEGIN{if (b > 0) printf "%.2f", a/b; else print "-"}')" \
    "$([ "$wrong" = 0 ] && echo "$N each round" || echo "$wrong rounds WRONG")" \
    "${rates[reference.$c]}" "${rates[program.$c]}"
done
echo "program VmRSS: idle ${rss_idle} kB, after the load ${rss_after} kB," \
  "after 清空 ${rss_cleared} kB"
errors=$(grep -c . "$work/program.err" || true)
[ "$errors" -gt 0 ] && echo "program standard error: $errors lines, first: $(head -n 3 "$work/program.err" | tr '\n' '|')"
exit $status
