#!/usr/bin/env bash
# Stall probe: the program's window thread never held by the network. Runs the release
# program headless in each situation (live, silent and refused SNTP server, a resolver
# that does not answer (root only), an RFC 868 host that drops the connect, one that
# never writes), makes a visit every 200 ms and prints the visit latency p50/p90/max,
# the SNTP requests per minute and the time to end on SIGTERM, with the targets checked.
# Usage: bench/stall_bench.sh   (SECONDS=20 per situation, POLL=16 seconds between polls)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/release}
SECONDS_EACH=${SECONDS:-20}
POLL=${POLL:-16}
if [ ! -x "$BUILD_DIR/bench/stall_probe" ] || [ ! -x "$BUILD_DIR/chronode" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHRONODE_BENCH=ON >&2
fi
cmake --build "$BUILD_DIR" --target chronode stall_probe >&2
"$BUILD_DIR/bench/stall_probe" "$BUILD_DIR/chronode" "$SECONDS_EACH" "$POLL"
