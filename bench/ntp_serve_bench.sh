#!/usr/bin/env bash
# SNTP server load benchmark on loopback.
#
# Serves SNTP from three servers side by side and loads each in turn with ntp_serve_load
# (C clients, stop-and-wait, SECONDS each round), printing replies per second and the
# round-trip p50/p99:
#   echo     ntp_serve_echo: one thread that sends each datagram back (the machine's limit)
#   chronyd  chronyd -x (never touches the clock) with "local stratum 10", a private
#            configuration and its own pid file in a temporary folder
#   chronode the program, headless, --no-set-clock, --ntp-serve-port 0 --ntp-no-rate-limit
#            (the load comes from one address; the rate limit would answer it with kisses)
# Ratios are against chronyd and against the echo, measured in the same run; the rates
# reported are the medians of ROUNDS rounds, each round loading every server in turn. Targets at C=8: ≥ 1× chronyd, ≥ 0.7× echo,
# no lost replies.
#
# The programs come from a build with -DCHRONODE_BENCH=ON in $BUILD_DIR (configured there
# as a Release build when missing, brought up to date on every run).
# Usage: bench/ntp_serve_bench.sh                      (LEVELS="1 8", SECONDS_EACH=3, ROUNDS=3)
#        BUILD_DIR=build LEVELS=8 ROUNDS=1 bench/ntp_serve_bench.sh
# Exit status: 0 when no run lost a reply; 3 when one did; 1 on a failure to start.
set -euo pipefail
cd "$(dirname "$0")/.."
LEVELS=${LEVELS:-"1 8"}
SECONDS_EACH=${SECONDS_EACH:-3}
ROUNDS=${ROUNDS:-3}
BUILD_DIR=${BUILD_DIR:-build/bench-ntp}
CHRONYD=${CHRONYD:-/usr/sbin/chronyd}

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHRONODE_BENCH=ON \
    -DCHRONODE_TESTS=OFF -DCHRONODE_WERROR=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target chronode ntp_serve_load ntp_serve_echo -j2 >/dev/null
load=$BUILD_DIR/bench/ntp_serve_load
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until file $1 has a line matching the awk pattern $2 and prints field $3 of it.
wait_field() {
  local value=""
  for _ in $(seq 100); do
    value=$(awk "/$2/ { print \$$3; exit }" "$1" 2>/dev/null || true)
    [ -n "$value" ] && { echo "$value"; return 0; }
    sleep 0.1
  done
  echo "ntp_serve_bench: no '$2' in $1:" >&2
  cat "$1" >&2
  return 1
}

# A free UDP port on loopback for chronyd, which needs one named.
free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

declare -A port
"$BUILD_DIR/bench/ntp_serve_echo" >"$work/echo.out" 2>&1 &
pids+=($!)
port[echo]=$(wait_field "$work/echo.out" "echo on port" 4)

targets=(echo chronode)
if [ -x "$CHRONYD" ]; then
  port[chronyd]=$(free_port)
  cat >"$work/chrony.conf" <<CONF
port ${port[chronyd]}
bindaddress 127.0.0.1
cmdport 0
local stratum 10
allow 127.0.0.1
pidfile $work/chronyd.pid
CONF
  user_args=()
  [ "$(id -u)" = 0 ] && user_args=(-u root)
  "$CHRONYD" -x -d "${user_args[@]}" -f "$work/chrony.conf" >"$work/chronyd.out" 2>&1 &
  pids+=($!)
  wait_field "$work/chronyd.out" "Disabled control of system clock" 1 >/dev/null
  targets=(echo chronyd chronode)
else
  echo "ntp_serve_bench: chrony is not installed (scripts/setup); no chronyd reference" >&2
fi

mkdir -p "$work/home"
sleep 600 | XDG_CONFIG_HOME="$work/home" QT_QPA_PLATFORM=offscreen "$BUILD_DIR/chronode" \
  --headless --no-set-clock --no-autostart --sntp-host 127.0.0.1 --sntp-port 9 \
  --time-host 127.0.0.1 --time-port 9 --serve-port 0 --visit-port 0 \
  --ntp-serve-port 0 --ntp-no-rate-limit >"$work/chronode.out" 2>&1 &
pids+=($!)
port[chronode]=$(wait_field "$work/chronode.out" "serving SNTP time on port" 6)

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
field() { tr ' ' '\n' | awk -F= -v k="$1" '$1 == k { print $2 }'; }

status=0
printf '%-3s %-9s %10s %9s %9s %6s\n' C server replies/s p50_us p99_us lost
for c in $LEVELS; do
  # Rounds interleave the servers, so that a change in the machine's other load falls
  # on all of them alike.
  for t in "${targets[@]}"; do : >"$work/runs.$t"; done
  for _ in $(seq "$ROUNDS"); do
    for t in "${targets[@]}"; do
      "$load" "${port[$t]}" "$c" "$SECONDS_EACH" >>"$work/runs.$t"
    done
  done
  declare -A rate=()
  for t in "${targets[@]}"; do
    rate[$t]=$(field rate <"$work/runs.$t" | median)
    p50=$(field p50_us <"$work/runs.$t" | median)
    p99=$(field p99_us <"$work/runs.$t" | median)
    lost=$(field lost <"$work/runs.$t" | awk '{ s += $1 } END { print s + 0 }')
    [ "$lost" = 0 ] || status=3
    printf '%-3s %-9s %10s %9s %9s %6s\n' "$c" "$t" "${rate[$t]}" "$p50" "$p99" "$lost"
  done
  if [ -n "${rate[chronyd]:-}" ]; then
    awk -v a="${rate[chronode]}" -v b="${rate[chronyd]}" -v c="$c" \
      'BEGIN { printf "C=%s chronode/chronyd = %.2f\n", c, a / b }'
  fi
  awk -v a="${rate[chronode]}" -v b="${rate[echo]}" -v c="$c" \
    'BEGIN { printf "C=%s chronode/echo    = %.2f\n", c, a / b }'
done
exit $status
