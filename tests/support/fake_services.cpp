/*
 * Implements in-memory fakes of the platform clock, time zone, privileges, tick counter and
 * registry, plus a holder that installs all five together. The clock keeps a single count of local
 * milliseconds and converts it to and from SystemTime fields through ToMs and FromMs, so the day
 * of week is recomputed on every read. Each fake guards its state with its own mutex and keeps a
 * log of calls (sets, sleeps, raises and restores) that tests copy out afterwards. Registry key
 * handles keep a pointer back to their FakeRegistry and lock its mutex, so they must not outlive
 * it.
 */
#include "fake_services.h"

#include <thread>

#include "platform/calendar.h"
#include "platform/local_time.h"

namespace testing_support {
namespace {

// Milliseconds in one day: 24 * 60 * 60 * 1000.
constexpr int64_t kMsPerDay = 86400000;

// Fields are not checked, so an hour of 25 or a minute of 61 spills into the next unit instead of
// failing. Example: 09:05:31.000 adds (9 * 60 + 5) * 60 + 31 = 32731 seconds, i.e. 32731000 ms, to
// the day's start.
int64_t ToMs(int year, int month, int day, int hour, int minute, int second, int ms) {
  return platform::DaysFromCivil(year, month, day) * kMsPerDay +
         ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + ms;
}

// Splits the total into whole days and the milliseconds into the day, then peels off units.
// Example: 32731000 ms into the day gives ms 0, then 32731 s gives second 31 (545 * 60 + 31), then
// 545 minutes gives minute 5 and hour 9.
platform::SystemTime FromMs(int64_t total) {
  const int64_t days = platform::FloorDiv(total, kMsPerDay);
  int64_t of_day = platform::FloorMod(total, kMsPerDay);
  int64_t year = 0;
  int month = 0, day = 0;
  // The year comes back as 64 bits and is narrowed to the 16-bit field.
  platform::CivilFromDays(days, year, month, day);
  platform::SystemTime t;
  t.wYear = static_cast<uint16_t>(year);
  t.wMonth = static_cast<uint16_t>(month);
  t.wDay = static_cast<uint16_t>(day);
  // Derived from the day count, so the weekday is right whatever wDayOfWeek the caller passed to
  // Set or SetLocalTime.
  t.wDayOfWeek = static_cast<uint16_t>(platform::DayOfWeek(days));
  t.wMilliseconds = static_cast<uint16_t>(of_day % 1000);
  of_day /= 1000;
  t.wSecond = static_cast<uint16_t>(of_day % 60);
  of_day /= 60;
  t.wMinute = static_cast<uint16_t>(of_day % 60);
  t.wHour = static_cast<uint16_t>(of_day / 60);
  return t;
}

// wDayOfWeek is ignored; only the date and time fields count.
int64_t ToMs(const platform::SystemTime& t) {
  return ToMs(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

}  // namespace

// Copies the fields without normalising or checking them, so tests can build out-of-range times to
// feed SetLocalTime.
platform::SystemTime MakeSystemTime(int year, int month, int day, int hour, int minute, int second,
                                    int ms) {
  platform::SystemTime t;
  t.wYear = static_cast<uint16_t>(year);
  t.wMonth = static_cast<uint16_t>(month);
  t.wDay = static_cast<uint16_t>(day);
  t.wHour = static_cast<uint16_t>(hour);
  t.wMinute = static_cast<uint16_t>(minute);
  t.wSecond = static_cast<uint16_t>(second);
  t.wMilliseconds = static_cast<uint16_t>(ms);
  return t;
}

// ---- FakeClock ----

FakeClock::FakeClock() : now_ms_(ToMs(2004, 3, 7, 9, 5, 31, 0)) {}

// Rebuilt from now_ms_ on each call, so two reads with no Set or Advance between them give equal
// records.
platform::SystemTime FakeClock::GetLocalTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  return FromMs(now_ms_);
}

// The call is logged first, then the hook runs while the clock still shows the old time, and only
// then is the result decided, so a refused or invalid time is still in Sets().
bool FakeClock::SetLocalTime(const platform::SystemTime& time) {
  std::function<void(const platform::SystemTime&)> on_set;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sets_.push_back(time);
    // Copied under the lock so it can be called after the lock is released.
    on_set = OnSet;
  }
  if (on_set) on_set(time);  // outside the lock: the hook may read the clock
  // refuse_ is read after the hook has run, so a hook that calls RefuseSets changes the outcome of
  // this very call.
  std::lock_guard<std::mutex> lock(mutex_);
  if (refuse_ || !platform::IsValidSystemTime(time)) return false;
  now_ms_ = ToMs(time);
  return true;
}

// Unlike SetLocalTime, this ignores RefuseSets and validity and is not logged in Sets().
void FakeClock::Set(const platform::SystemTime& time) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ms_ = ToMs(time);
}

void FakeClock::SetLocal(int year, int month, int day, int hour, int minute, int second, int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ms_ = ToMs(year, month, day, hour, minute, second, ms);
}

// Can cross midnight: 23:59:59.900 advanced by 200 gives 00:00:00.100 of the next day.
void FakeClock::Advance(int64_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ms_ += ms;
}

void FakeClock::RefuseSets(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_ = refuse;
}

std::vector<platform::SystemTime> FakeClock::Sets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sets_;
}

// ---- FakeTimeZone ----

FakeTimeZone::FakeTimeZone() { info_.Bias = -480; }

// Every call is counted, failing ones included; on kTimeZoneIdInvalid *info is left untouched.
uint32_t FakeTimeZone::GetTimeZoneInformation(platform::TimeZoneInformation* info) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_;
  if (result_ == platform::kTimeZoneIdInvalid) return result_;
  *info = info_;
  return result_;
}

std::string FakeTimeZone::LastErrorText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_text_;
}

// Clearing the text keeps a message from an earlier Fail from lingering; fields of info_ other
// than the three biases keep their values.
void FakeTimeZone::Set(int32_t bias, uint32_t result, int32_t standard_bias,
                       int32_t daylight_bias) {
  std::lock_guard<std::mutex> lock(mutex_);
  info_.Bias = bias;
  info_.StandardBias = standard_bias;
  info_.DaylightBias = daylight_bias;
  result_ = result;
  error_text_.clear();
}

// Only the result and text change; the biases stay for the next Set to overwrite.
void FakeTimeZone::Fail(std::string error_text) {
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = platform::kTimeZoneIdInvalid;
  error_text_ = std::move(error_text);
}

int FakeTimeZone::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// ---- FakePrivileges ----

bool FakePrivileges::Raise(platform::Privilege privilege) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Index maps kSystemTime to slot 0 and every other privilege to slot 1, so all other privileges
  // share one refusal flag and one depth.
  const bool granted = !refused_[Index(privilege)];
  // Depth counts nested raises; a refused raise adds nothing but is still logged with result
  // false.
  if (granted) ++depth_[Index(privilege)];
  calls_.push_back({Call::kRaise, privilege, granted});
  return granted;
}

void FakePrivileges::Restore(platform::Privilege privilege) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Extra restores stop at zero depth and are still logged with result true.
  if (depth_[Index(privilege)] > 0) --depth_[Index(privilege)];
  calls_.push_back({Call::kRestore, privilege, true});
}

void FakePrivileges::Refuse(platform::Privilege privilege, bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_[Index(privilege)] = refuse;
}

bool FakePrivileges::IsRaised(platform::Privilege privilege) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return depth_[Index(privilege)] > 0;
}

std::vector<FakePrivileges::Call> FakePrivileges::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// ---- FakeTicks ----

uint32_t FakeTicks::GetTickCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the low 32 bits: an elapsed count of 2^32 + 5 ms reads as 5.
  return static_cast<uint32_t>(elapsed_ms_);
}

// Does not block; it moves time forward and yields outside the lock so other threads can run.
void FakeTicks::Sleep(uint32_t ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    elapsed_ms_ += ms;
    sleeps_.push_back(ms);
  }
  std::this_thread::yield();
}

int64_t FakeTicks::PerformanceCounter() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Milliseconds to nanoseconds, matching a frequency of 10^9: 1 ms becomes 1000000. It uses all
  // 64 bits, so it keeps rising when the ticks wrap.
  return static_cast<int64_t>(elapsed_ms_) * 1000000;
}

void FakeTicks::Set(uint32_t ticks) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the low 32 bits and keeps the high ones: elapsed 2^32 + 16 with Set(5) becomes 2^32 +
  // 5, so a smaller value also moves the performance counter back.
  elapsed_ms_ = (elapsed_ms_ & ~uint64_t{0xFFFFFFFF}) | ticks;
}

void FakeTicks::Advance(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  elapsed_ms_ += ms;
}

std::vector<uint32_t> FakeTicks::Sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

// ---- FakeRegistry ----

class FakeRegistry::Key : public platform::RegistryKey {
 public:
  // A handle that names a key by hive and normalised path; the data itself lives in the owner's
  // map.
  Key(FakeRegistry* owner, platform::RegistryHive hive, std::string path)
      : owner_(owner), hive_(hive), path_(std::move(path)) {}

  bool WriteString(const std::string& name, const std::string& data) override {
    std::lock_guard<std::mutex> lock(owner_->mutex_);
    if (owner_->writes_fail_) return false;
    // operator[] creates the key entry if it is absent and overwrites any existing value of that
    // name.
    owner_->keys_[{hive_, path_}][name] = data;
    return true;
  }

  // False when the key or value is missing; *data is then left untouched.
  bool ReadString(const std::string& name, std::string* data) override {
    std::lock_guard<std::mutex> lock(owner_->mutex_);
    const auto key = owner_->keys_.find({hive_, path_});
    if (key == owner_->keys_.end()) return false;
    const auto value = key->second.find(name);
    if (value == key->second.end()) return false;
    *data = value->second;
    return true;
  }

 private:
  FakeRegistry* owner_;
  platform::RegistryHive hive_;
  std::string path_;
};

// Strips leading and trailing backslashes and lowercases ASCII A-Z only; inner backslashes stay as
// they are. Example: "\\Software\\Foo\\" becomes "software\\foo", and an empty or all-backslash
// path becomes "".
std::string FakeRegistry::NormalPath(const std::string& path) {
  size_t start = path.find_first_not_of('\\');
  if (start == std::string::npos) return "";
  std::string out;
  for (size_t i = start; i < path.size(); ++i) {
    const char c = path[i];
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::unique_ptr<platform::RegistryKey> FakeRegistry::OpenKey(platform::RegistryHive hive,
                                                             const std::string& path, bool create) {
  const std::string normal = NormalPath(path);
  std::lock_guard<std::mutex> lock(mutex_);
  // Wins even over keys that already exist.
  if (unopenable_) return nullptr;
  if (keys_.count({hive, normal}) == 0) {
    if (!create) return nullptr;
    // Inserts an empty value map, so KeyExists reports the key even before any value is written.
    keys_[{hive, normal}];
  }
  return std::make_unique<Key>(this, hive, normal);
}

void FakeRegistry::SetUnopenable(bool unopenable) {
  std::lock_guard<std::mutex> lock(mutex_);
  unopenable_ = unopenable;
}

void FakeRegistry::SetWritesFail(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_fail_ = fail;
}

std::optional<std::string> FakeRegistry::Value(platform::RegistryHive hive, const std::string& path,
                                               const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The path is normalised as in OpenKey, but value names are compared exactly, case included.
  const auto key = keys_.find({hive, NormalPath(path)});
  if (key == keys_.end()) return std::nullopt;
  const auto value = key->second.find(name);
  if (value == key->second.end()) return std::nullopt;
  return value->second;
}

bool FakeRegistry::KeyExists(platform::RegistryHive hive, const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keys_.count({hive, NormalPath(path)}) != 0;
}

// ---- ScopedFakeServices ----

ScopedFakeServices::ScopedFakeServices()
    : guard_(std::make_unique<platform::ScopedServices>(AsServices())) {}

// Reset explicitly so the fakes are uninstalled while every one of them still exists.
ScopedFakeServices::~ScopedFakeServices() { guard_.reset(); }

// The pointers refer to this object's members and are valid only while it lives.
platform::Services ScopedFakeServices::AsServices() {
  platform::Services services;
  services.clock = &clock;
  services.time_zone = &time_zone;
  services.privileges = &privileges;
  services.ticks = &ticks;
  services.registry = &registry;
  return services;
}

}  // namespace testing_support
