// The stall probe (see bench/stall_probe.h): one table row per situation with the
// visit latencies, the SNTP requests per minute and the time to end on SIGTERM, then
// each target checked. Exit status 1 when a target is missed.
// Usage: stall_probe BINARY [SECONDS per situation (20)] [POLL seconds (16)]

#include "bench/stall_probe.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BINARY [SECONDS] [POLL]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured
  stall_probe::Options options;
  options.binary = argv[1];
  if (argc > 2) options.seconds = std::atof(argv[2]);
  if (argc > 3) options.poll_s = std::atoi(argv[3]);
  char dir_template[] = "/tmp/stall-probe-XXXXXX";
  const std::string dir = ::mkdtemp(dir_template);

  using stall_probe::Situation;
  bool ok = true;
  std::printf("%-32s %7s %7s %8s %8s %8s %10s %9s\n", "situation", "visits", "logged", "p50 ms",
              "p90 ms", "max ms", "SNTP/min", "exit ms");
  for (Situation s : {Situation::kLive, Situation::kSilentSntp, Situation::kRefusedSntp,
                      Situation::kDeadResolver, Situation::kDroppedConnect,
                      Situation::kSilentTime}) {
    const stall_probe::Result r = stall_probe::Run(s, options, dir);
    if (r.skipped) {
      std::printf("%-32s skipped: %s\n", stall_probe::Name(s), r.skip_reason.c_str());
      continue;
    }
    std::printf("%-32s %7d %7d %8.1f %8.1f %8.1f %10.2f %9.0f\n", stall_probe::Name(s), r.visits,
                r.logged, r.p50_ms, r.p90_ms, r.max_ms, r.sntp_requests_per_min, r.exit_ms);
    // Targets: no visit held over 50 ms, nine in ten within 10 ms, every visit logged,
    // at most one SNTP request per poll interval (and the first at start), an end
    // within a second.
    // Without the option the program's own default of 64 s applies.
    const double allowed_requests = 1 + r.seconds / (options.poll_s > 0 ? options.poll_s : 64);
    const bool pass = r.max_ms <= 50 && r.p90_ms <= 10 && r.logged == r.visits &&
                      r.sntp_requests <= allowed_requests && r.exit_ms >= 0 && r.exit_ms <= 1000;
    if (!pass) {
      ok = false;
      std::printf("  MISSED a target (max <= 50 ms, p90 <= 10 ms, all logged, <= %.0f requests, "
                  "exit <= 1000 ms)\n",
                  allowed_requests);
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  std::printf("stall probe: %s\n", ok ? "every target met" : "a target was missed");
  return ok ? 0 : 1;
}
