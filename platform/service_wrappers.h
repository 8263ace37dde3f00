/*
 * Each wrapper keeps the raw target pointer given to its constructor, forwards every virtual call
 * of its interface to it unchanged, and returns the target's result as is. A replacement derives
 * from the wrapper, overrides the one call it alters, and leaves the rest to the base, which may
 * call target() to reach the wrapped service. The wrapper never checks, deletes or replaces its
 * target after construction.
 */
#pragma once

// Forwarding bases: each passes every call on to a target service, so that a
// replacement overrides only the calls it changes (the no-set-clock mode, fault
// injection in tests). The target is not owned and must outlive the wrapper.

#include <memory>
#include <string>

#include "platform/services.h"

namespace platform {

class ClockWrapper : public Clock {
 public:
  // The pointer is stored as given, so it must be non-null before any call is forwarded.
  explicit ClockWrapper(Clock* target) : target_(target) {}
  SystemTime GetLocalTime() override { return target_->GetLocalTime(); }
  bool SetLocalTime(const SystemTime& time) override { return target_->SetLocalTime(time); }
  // Forwarded so that a wrapped clock's own conversion is kept; without this override the wrapper
  // would fall back to Clock's default, the system's zone rules, even when the target is a fake
  // with other rules.
  bool LocalToUtc(const SystemTime& time, int64_t* utc_ms) override {
    return target_->LocalToUtc(time, utc_ms);
  }
  // Gives an overriding subclass the wrapped clock itself, so it can still call the target after
  // changing one of the forwarded calls.
  Clock* target() const { return target_; }

 private:
  Clock* target_;
};

class TimeZoneWrapper : public TimeZone {
 public:
  explicit TimeZoneWrapper(TimeZone* target) : target_(target) {}
  uint32_t GetTimeZoneInformation(TimeZoneInformation* info) override {
    return target_->GetTimeZoneInformation(info);
  }
  std::string LastErrorText() override { return target_->LastErrorText(); }
  TimeZone* target() const { return target_; }

 private:
  TimeZone* target_;
};

class PrivilegesWrapper : public Privileges {
 public:
  explicit PrivilegesWrapper(Privileges* target) : target_(target) {}
  // Nesting counts and any per-thread state stay in the target; the wrapper adds none, so each
  // Raise it passes on still needs its matching Restore.
  bool Raise(Privilege privilege) override { return target_->Raise(privilege); }
  void Restore(Privilege privilege) override { target_->Restore(privilege); }
  Privileges* target() const { return target_; }

 private:
  Privileges* target_;
};

class TicksWrapper : public Ticks {
 public:
  explicit TicksWrapper(Ticks* target) : target_(target) {}
  uint32_t GetTickCount() override { return target_->GetTickCount(); }
  void Sleep(uint32_t ms) override { target_->Sleep(ms); }
  int64_t PerformanceCounter() override { return target_->PerformanceCounter(); }
  int64_t PerformanceFrequency() override { return target_->PerformanceFrequency(); }
  Ticks* target() const { return target_; }

 private:
  Ticks* target_;
};

class RegistryWrapper : public Registry {
 public:
  explicit RegistryWrapper(Registry* target) : target_(target) {}
  std::unique_ptr<RegistryKey> OpenKey(RegistryHive hive, const std::string& path,
                                       bool create) override {
    // The key comes straight from the target, and ownership passes to the caller.
    return target_->OpenKey(hive, path, create);
  }
  Registry* target() const { return target_; }

 private:
  Registry* target_;
};

}  // namespace platform
