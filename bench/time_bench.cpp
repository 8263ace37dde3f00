// The hot time conversions, each beside a reference that does the same job in the
// plainest way, measured in the same run:
//   local time -> NTP stamp, NTP stamp -> local time, UtcBias
//       with the real zone service (reads the zone on every call: the environment's
//       zone, and a zone with daylight rules given as a TZ rule text), and with a fixed
//       fake zone, so that the cost of the zone read shows on its own;
//       reference: the arithmetic of seconds since 1900 with a fixed bias
//   LocalNow                  vs clock_gettime + localtime_r + the same arithmetic
//   LogTimeStamp              vs plain field arithmetic + snprintf of the six fields
//   DefaultDateTimeText       vs plain field arithmetic + one strftime of "%x %X"
//   EncodeDateTime / Decode   vs the plain day-number arithmetic
// Absolute times on a shared machine drift; the printed ratios are what to compare
// (with --benchmark_repetitions=N, of the fastest repetitions). Before running, the
// references are checked to give the library's results, so a ratio never compares
// two different jobs.

#include <benchmark/benchmark.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/services.h"
#include "time/time_values.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kTwoTo32 = 4294967296.0;
constexpr double kNtpOrigin = 2.0;  // TDateTime of 1900-01-01
constexpr int64_t kDaysFrom1899To1970 = 25569;
constexpr int32_t kFixedBiasMinutes = -480;  // UTC+8
constexpr double kFixedBiasDays = kFixedBiasMinutes / 1440.0;
// A zone with daylight rules that needs no zone files: Central European time.
constexpr const char* kDaylightZoneRule = "CET-1CEST,M3.5.0,M10.5.0/3";

// A zone that always answers UTC+8, standard time, without touching the system.
class FixedZone : public platform::TimeZone {
 public:
  uint32_t GetTimeZoneInformation(platform::TimeZoneInformation* info) override {
    info->Bias = kFixedBiasMinutes;
    info->StandardBias = 0;
    info->DaylightBias = -60;
    return platform::kTimeZoneIdStandard;
  }
  std::string LastErrorText() override { return {}; }
};

FixedZone fixed_zone;

// Installs the fixed zone for a benchmark's lifetime.
struct FixedZoneScope {
  FixedZoneScope() : guard(Services()) {}
  static platform::Services Services() {
    platform::Services s;
    s.time_zone = &fixed_zone;
    return s;
  }
  platform::ScopedServices guard;
};

// Sets TZ for a benchmark's lifetime and puts the previous value back.
class TzScope {
 public:
  explicit TzScope(const char* rule) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", rule, 1);
    tzset();
  }
  ~TzScope() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TzScope(const TzScope&) = delete;
  TzScope& operator=(const TzScope&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Inputs cycled through so that nothing folds to a constant: local times spread over
// 1970-2100 with odd milliseconds, and the NTP stamps of the same instants.
constexpr size_t kInputs = 1024;

const std::vector<TDateTime>& Values() {
  static const std::vector<TDateTime> values = [] {
    std::vector<TDateTime> v;
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < kInputs; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      const int64_t ms = static_cast<int64_t>(x % (47482ull * 86400000ull));  // 1970-2100
      v.push_back(static_cast<double>(kDaysFrom1899To1970) + static_cast<double>(ms) / 86400000.0);
    }
    return v;
  }();
  return values;
}

struct Stamp {
  uint32_t seconds, fraction;
};

const std::vector<Stamp>& Stamps() {
  static const std::vector<Stamp> stamps = [] {
    FixedZoneScope zone;
    std::vector<Stamp> s;
    for (TDateTime v : Values()) {
      Stamp st{};
      DateTimeToNtpStamp(v, st.seconds, st.fraction);
      s.push_back(st);
    }
    return s;
  }();
  return stamps;
}

// ---- References: the plain arithmetic ---------------------------------------------

struct Civil {
  int year, month, day, hour, minute, second, ms;
};

int64_t RefDaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Civil RefSplit(TDateTime v) {
  const int64_t total = static_cast<int64_t>(std::rint(v * 86400000.0));
  int64_t days = total / 86400000 - (total % 86400000 < 0);
  int64_t ms = total - days * 86400000;
  days -= kDaysFrom1899To1970;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Civil c{};
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
  c.ms = static_cast<int>(ms % 1000);
  ms /= 1000;
  c.second = static_cast<int>(ms % 60);
  ms /= 60;
  c.minute = static_cast<int>(ms % 60);
  c.hour = static_cast<int>(ms / 60);
  return c;
}

TDateTime RefEncode(const Civil& c) {
  const int64_t days = RefDaysFromCivil(c.year, c.month, c.day) + kDaysFrom1899To1970;
  const int64_t ms = ((int64_t{c.hour} * 60 + c.minute) * 60 + c.second) * 1000 + c.ms;
  return static_cast<double>(days) + static_cast<double>(ms) / 86400000.0;
}

Stamp RefToStamp(TDateTime v, double bias_days) {
  double s = (v + bias_days - kNtpOrigin) * kSecondsPerDay;
  if (s > kTwoTo32) s -= kTwoTo32;
  const double whole = std::trunc(s);
  return {static_cast<uint32_t>(static_cast<int64_t>(whole)),
          static_cast<uint32_t>(static_cast<int64_t>((s - whole) * kTwoTo32))};
}

TDateTime RefFromStamp(Stamp st, double bias_days) {
  double whole = st.seconds;
  if (st.seconds < 0x80000000u) whole += kTwoTo32;
  const double ms = std::trunc(st.fraction / kTwoTo32 * 1000.0);
  return (whole + ms / 1000.0) / kSecondsPerDay - bias_days + kNtpOrigin;
}

std::string RefLogTimeStamp(TDateTime v) {
  const Civil c = RefSplit(v);
  char text[64];
  std::snprintf(text, sizeof text, "%04d.%02d.%02d-%02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return text;
}

// The locale's "%x %X" in one strftime call (the process locale is set from the
// environment in main, as the library's own locale object is).
std::string RefDefaultText(TDateTime v) {
  const Civil c = RefSplit(v);
  struct tm f {};
  f.tm_year = c.year - 1900;
  f.tm_mon = c.month - 1;
  f.tm_mday = c.day;
  f.tm_hour = c.hour;
  f.tm_min = c.minute;
  f.tm_sec = c.second;
  char text[256];
  const size_t n = c.hour == 0 && c.minute == 0 && c.second == 0
                       ? std::strftime(text, sizeof text, "%x", &f)
                       : std::strftime(text, sizeof text, "%x %X", &f);
  return std::string(text, n);
}

TDateTime RefLocalNow() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  const int64_t ms =
      (static_cast<int64_t>(now.tv_sec) + local.tm_gmtoff) * 1000 + now.tv_nsec / 1000000;
  return static_cast<double>(ms) / 86400000.0 + static_cast<double>(kDaysFrom1899To1970);
}

// Runs f on the inputs in turn, one per iteration, keeping its result alive.
template <class Input, class F>
void Cycle(benchmark::State& state, const std::vector<Input>& inputs, F f) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f(inputs[i++ % kInputs]));
}

// Calls f with no input, keeping its result alive.
template <class F>
void Repeat(benchmark::State& state, F f) {
  for (auto _ : state) benchmark::DoNotOptimize(f());
}

// ---- Local time -> NTP stamp --------------------------------------------------------

Stamp LibToStamp(TDateTime v) {
  Stamp s{};
  DateTimeToNtpStamp(v, s.seconds, s.fraction);
  return s;
}

void BM_ToNtpStamp_RealZone(benchmark::State& state) { Cycle(state, Values(), LibToStamp); }
BENCHMARK(BM_ToNtpStamp_RealZone);

void BM_ToNtpStamp_DaylightZone(benchmark::State& state) {
  TzScope tz(kDaylightZoneRule);
  Cycle(state, Values(), LibToStamp);
}
BENCHMARK(BM_ToNtpStamp_DaylightZone);

void BM_ToNtpStamp_FixedZone(benchmark::State& state) {
  FixedZoneScope zone;
  Cycle(state, Values(), LibToStamp);
}
BENCHMARK(BM_ToNtpStamp_FixedZone);

void BM_RefToNtpStamp(benchmark::State& state) {
  Cycle(state, Values(), [](TDateTime v) { return RefToStamp(v, kFixedBiasDays); });
}
BENCHMARK(BM_RefToNtpStamp);

// ---- NTP stamp -> local time --------------------------------------------------------

TDateTime LibFromStamp(const Stamp& s) { return NtpStampToDateTime(s.seconds, s.fraction); }

void BM_FromNtpStamp_RealZone(benchmark::State& state) { Cycle(state, Stamps(), LibFromStamp); }
BENCHMARK(BM_FromNtpStamp_RealZone);

void BM_FromNtpStamp_DaylightZone(benchmark::State& state) {
  TzScope tz(kDaylightZoneRule);
  Cycle(state, Stamps(), LibFromStamp);
}
BENCHMARK(BM_FromNtpStamp_DaylightZone);

void BM_FromNtpStamp_FixedZone(benchmark::State& state) {
  FixedZoneScope zone;
  Cycle(state, Stamps(), LibFromStamp);
}
BENCHMARK(BM_FromNtpStamp_FixedZone);

void BM_RefFromNtpStamp(benchmark::State& state) {
  Cycle(state, Stamps(), [](const Stamp& s) { return RefFromStamp(s, kFixedBiasDays); });
}
BENCHMARK(BM_RefFromNtpStamp);

// ---- The zone read alone ---------------------------------------------------------------

void BM_UtcBias_RealZone(benchmark::State& state) { Repeat(state, UtcBias); }
BENCHMARK(BM_UtcBias_RealZone);

void BM_UtcBias_DaylightZone(benchmark::State& state) {
  TzScope tz(kDaylightZoneRule);
  Repeat(state, UtcBias);
}
BENCHMARK(BM_UtcBias_DaylightZone);

void BM_UtcBias_FixedZone(benchmark::State& state) {
  FixedZoneScope zone;
  Repeat(state, UtcBias);
}
BENCHMARK(BM_UtcBias_FixedZone);

// The reference for the real zone: the current offset from one localtime_r, without
// re-reading the rules.
double RefUtcBias() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return static_cast<double>(-local.tm_gmtoff) / kSecondsPerDay;
}

void BM_RefUtcBias(benchmark::State& state) { Repeat(state, RefUtcBias); }
BENCHMARK(BM_RefUtcBias);

// Where the real zone's time goes: re-reading the rules alone (tzset), in the
// environment's zone and in the rule-text zone.
void BM_Tzset_RealZone(benchmark::State& state) {
  for (auto _ : state) tzset();
}
BENCHMARK(BM_Tzset_RealZone);

void BM_Tzset_DaylightZone(benchmark::State& state) {
  TzScope tz(kDaylightZoneRule);
  for (auto _ : state) tzset();
}
BENCHMARK(BM_Tzset_DaylightZone);

// ---- The current local time ---------------------------------------------------------------

void BM_LocalNow(benchmark::State& state) { Repeat(state, LocalNow); }
BENCHMARK(BM_LocalNow);

void BM_RefLocalNow(benchmark::State& state) { Repeat(state, RefLocalNow); }
BENCHMARK(BM_RefLocalNow);

// ---- Texts ------------------------------------------------------------------------------------

void BM_LogTimeStamp(benchmark::State& state) { Cycle(state, Values(), LogTimeStamp); }
BENCHMARK(BM_LogTimeStamp);

void BM_RefLogTimeStamp(benchmark::State& state) { Cycle(state, Values(), RefLogTimeStamp); }
BENCHMARK(BM_RefLogTimeStamp);

void BM_DefaultDateTimeText(benchmark::State& state) {
  Cycle(state, Values(), DefaultDateTimeText);
}
BENCHMARK(BM_DefaultDateTimeText);

void BM_RefDefaultDateTimeText(benchmark::State& state) { Cycle(state, Values(), RefDefaultText); }
BENCHMARK(BM_RefDefaultDateTimeText);

// ---- Calendar fields <-> value ------------------------------------------------------------

const std::vector<Civil>& Fields() {
  static const std::vector<Civil> fields = [] {
    std::vector<Civil> f;
    for (TDateTime v : Values()) f.push_back(RefSplit(v));
    return f;
  }();
  return fields;
}

TDateTime LibEncode(const Civil& c) {
  return EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms);
}

Civil LibDecode(TDateTime v) {
  Civil c{};
  DecodeDateTime(v, c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms);
  return c;
}

void BM_EncodeDateTime(benchmark::State& state) { Cycle(state, Fields(), LibEncode); }
BENCHMARK(BM_EncodeDateTime);

void BM_RefEncodeDateTime(benchmark::State& state) { Cycle(state, Fields(), RefEncode); }
BENCHMARK(BM_RefEncodeDateTime);

void BM_DecodeDateTime(benchmark::State& state) { Cycle(state, Values(), LibDecode); }
BENCHMARK(BM_DecodeDateTime);

void BM_RefDecodeDateTime(benchmark::State& state) { Cycle(state, Values(), RefSplit); }
BENCHMARK(BM_RefDecodeDateTime);

// ---- Agreement of the references with the library ----------------------------------------

// True when every reference gives the library's result on every input (under the
// fixed zone for the zone-dependent ones, and the zone references also under the
// real zones); prints the first disagreement.
bool ReferencesAgree() {
  auto disagree = [](const char* what, double at) {
    std::fprintf(stderr, "time_bench: the reference for the %s disagrees at %.9f\n", what, at);
    return false;
  };
  auto same_fields = [](const Civil& a, const Civil& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.ms == b.ms;
  };
  auto bias_agrees = [] { return UtcBias() == RefUtcBias(); };
  if (!bias_agrees()) return disagree("zone bias", 0);
  {
    TzScope tz(kDaylightZoneRule);
    if (!bias_agrees()) return disagree("daylight zone bias", 0);
  }
  FixedZoneScope zone;
  for (size_t i = 0; i < kInputs; ++i) {
    const TDateTime v = Values()[i];
    const Stamp lib = LibToStamp(v);
    const Stamp ref = RefToStamp(v, kFixedBiasDays);
    if (lib.seconds != ref.seconds || lib.fraction != ref.fraction) return disagree("NTP stamp", v);
    if (LibFromStamp(Stamps()[i]) != RefFromStamp(Stamps()[i], kFixedBiasDays)) {
      return disagree("time from NTP stamp", v);
    }
    if (!same_fields(LibDecode(v), RefSplit(v))) return disagree("decode", v);
    if (LibEncode(Fields()[i]) != RefEncode(Fields()[i])) return disagree("encode", v);
    if (LogTimeStamp(v) != RefLogTimeStamp(v)) return disagree("log time stamp", v);
    if (DefaultDateTimeText(v) != RefDefaultText(v)) return disagree("default date-time text", v);
  }
  return true;
}


}  // namespace

int main(int argc, char** argv) {
  // strftime in the references then uses the same LC_TIME as the library's locale object.
  std::setlocale(LC_TIME, "");
  benchmark::Initialize(&argc, argv);
  if (!ReferencesAgree()) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto ratio = [&](const char* what, const char* a, const char* b) {
    if (!reporter.times.count(a) || !reporter.times.count(b) || reporter.times[b] <= 0) return;
    std::printf("ratio %-44s %7.2fx\n", what, reporter.times[a] / reporter.times[b]);
  };
  std::printf("\n");
  ratio("to NTP stamp, real zone / arithmetic", "BM_ToNtpStamp_RealZone", "BM_RefToNtpStamp");
  ratio("to NTP stamp, daylight zone / arithmetic", "BM_ToNtpStamp_DaylightZone",
        "BM_RefToNtpStamp");
  ratio("to NTP stamp, fixed zone / arithmetic", "BM_ToNtpStamp_FixedZone", "BM_RefToNtpStamp");
  ratio("from NTP stamp, real zone / arithmetic", "BM_FromNtpStamp_RealZone", "BM_RefFromNtpStamp");
  ratio("from NTP stamp, daylight zone / arithmetic", "BM_FromNtpStamp_DaylightZone",
        "BM_RefFromNtpStamp");
  ratio("from NTP stamp, fixed zone / arithmetic", "BM_FromNtpStamp_FixedZone",
        "BM_RefFromNtpStamp");
  ratio("UtcBias, real zone / localtime_r", "BM_UtcBias_RealZone", "BM_RefUtcBias");
  ratio("UtcBias, daylight zone / localtime_r", "BM_UtcBias_DaylightZone", "BM_RefUtcBias");
  ratio("UtcBias, fixed zone / localtime_r", "BM_UtcBias_FixedZone", "BM_RefUtcBias");
  ratio("tzset alone / UtcBias, real zone", "BM_Tzset_RealZone", "BM_UtcBias_RealZone");
  ratio("tzset alone / UtcBias, daylight zone", "BM_Tzset_DaylightZone", "BM_UtcBias_DaylightZone");
  ratio("LocalNow / clock_gettime + localtime_r", "BM_LocalNow", "BM_RefLocalNow");
  ratio("log time stamp / snprintf", "BM_LogTimeStamp", "BM_RefLogTimeStamp");
  ratio("default date-time text / strftime", "BM_DefaultDateTimeText", "BM_RefDefaultDateTimeText");
  ratio("encode / day arithmetic", "BM_EncodeDateTime", "BM_RefEncodeDateTime");
  ratio("decode / day arithmetic", "BM_DecodeDateTime", "BM_RefDecodeDateTime");
  return 0;
}
