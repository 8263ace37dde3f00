#pragma once

// Fakes of the core platform services (clock, time zone, privileges, ticks,
// registry) for the tests of every layer, and ScopedFakeServices, which owns one of
// each and installs them for its lifetime. Time moves only when a test moves it.
// Every fake is safe to use from several threads (one mutex each).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace testing_support {

// A record of the given local fields; the day of week is left 0 (fakes and clocks
// derive it). Fields are stored as given, valid or not.
platform::SystemTime MakeSystemTime(int year, int month, int day, int hour, int minute, int second,
                                    int ms = 0);

// A local clock that stands still until set or advanced. SetLocalTime records every
// call; an accepted one moves the clock to the time given.
class FakeClock : public platform::Clock {
 public:
  FakeClock();  // 2004-03-07 09:05:31.000, a Sunday

  platform::SystemTime GetLocalTime() override;
  // Refused (false, clock unchanged, call still recorded) when RefuseSets(true) is in
  // force or the fields name no valid time.
  bool SetLocalTime(const platform::SystemTime& time) override;

  void Set(const platform::SystemTime& time);  // the day of week is derived
  void SetLocal(int year, int month, int day, int hour, int minute, int second, int ms = 0);
  void Advance(int64_t ms);  // negative goes back
  void RefuseSets(bool refuse);
  std::vector<platform::SystemTime> Sets() const;  // every SetLocalTime call, in order

  // Called inside SetLocalTime (before the result is decided) when assigned; lets a
  // test look at the world at the moment of setting, e.g. the privileges.
  std::function<void(const platform::SystemTime&)> OnSet;

 private:
  mutable std::mutex mutex_;
  int64_t now_ms_;  // local milliseconds since 1970-01-01 00:00, guarded by mutex_
  bool refuse_ = false;
  std::vector<platform::SystemTime> sets_;
};

// Fixed biases and result; Fail() makes every call report kTimeZoneIdInvalid.
class FakeTimeZone : public platform::TimeZone {
 public:
  FakeTimeZone();  // bias -480, no daylight rules (UTC+8)

  uint32_t GetTimeZoneInformation(platform::TimeZoneInformation* info) override;
  std::string LastErrorText() override;

  void Set(int32_t bias, uint32_t result = platform::kTimeZoneIdUnknown, int32_t standard_bias = 0,
           int32_t daylight_bias = -60);
  void Fail(std::string error_text);  // until the next Set
  int Calls() const;

 private:
  mutable std::mutex mutex_;
  platform::TimeZoneInformation info_;
  uint32_t result_ = platform::kTimeZoneIdUnknown;
  std::string error_text_;
  int calls_ = 0;
};

// Records every Raise and Restore; Refuse(p) makes Raise(p) fail.
class FakePrivileges : public platform::Privileges {
 public:
  struct Call {
    enum Kind { kRaise, kRestore } kind;
    platform::Privilege privilege;
    bool result;  // Raise's answer; true for Restore
    bool operator==(const Call&) const = default;
  };

  bool Raise(platform::Privilege privilege) override;
  void Restore(platform::Privilege privilege) override;

  void Refuse(platform::Privilege privilege, bool refuse = true);
  bool IsRaised(platform::Privilege privilege) const;  // raised more often than restored
  std::vector<Call> Calls() const;

 private:
  static int Index(platform::Privilege p) { return p == platform::Privilege::kSystemTime ? 0 : 1; }
  mutable std::mutex mutex_;
  bool refused_[2] = {false, false};
  int depth_[2] = {0, 0};
  std::vector<Call> calls_;
};

// Ticks that move only by Set, Advance and Sleep (which advances by the time asked
// and yields, so that other threads get to run). Set near 2^32 to test wrap-around.
// The performance counter is in nanoseconds and moves with the ticks.
class FakeTicks : public platform::Ticks {
 public:
  uint32_t GetTickCount() override;
  void Sleep(uint32_t ms) override;
  int64_t PerformanceCounter() override;
  int64_t PerformanceFrequency() override { return 1000000000; }

  void Set(uint32_t ticks);
  void Advance(uint32_t ms);
  std::vector<uint32_t> Sleeps() const;  // every Sleep, in order

 private:
  mutable std::mutex mutex_;
  uint64_t elapsed_ms_ = 0;  // guarded by mutex_; the ticks are its low 32 bits
  std::vector<uint32_t> sleeps_;
};

// Keys and string values in memory. Paths compare without case and without a
// leading backslash, as the registry's do. SetUnopenable makes every OpenKey give
// nullptr; SetWritesFail makes every WriteString fail.
class FakeRegistry : public platform::Registry {
 public:
  std::unique_ptr<platform::RegistryKey> OpenKey(platform::RegistryHive hive,
                                                 const std::string& path, bool create) override;

  void SetUnopenable(bool unopenable);
  void SetWritesFail(bool fail);
  // The data of a value, or nothing when the key or the value does not exist.
  std::optional<std::string> Value(platform::RegistryHive hive, const std::string& path,
                                   const std::string& name) const;
  bool KeyExists(platform::RegistryHive hive, const std::string& path) const;

  static std::string NormalPath(const std::string& path);

 private:
  class Key;
  using Values = std::map<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<std::pair<platform::RegistryHive, std::string>, Values> keys_;
  bool unopenable_ = false;
  bool writes_fail_ = false;
};

// One fake of each core service, installed with platform::ScopedServices while this
// object lives (the sockets stay as installed before). Create it in a test or a
// fixture; destroy guards in reverse order of creation.
class ScopedFakeServices {
 public:
  ScopedFakeServices();
  ~ScopedFakeServices();
  ScopedFakeServices(const ScopedFakeServices&) = delete;
  ScopedFakeServices& operator=(const ScopedFakeServices&) = delete;

  FakeClock clock;
  FakeTimeZone time_zone;
  FakePrivileges privileges;
  FakeTicks ticks;
  FakeRegistry registry;

  // The fakes as a service set, for installing only some of them elsewhere.
  platform::Services AsServices();

 private:
  std::unique_ptr<platform::ScopedServices> guard_;
};

}  // namespace testing_support
