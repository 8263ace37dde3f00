// Privileges as Linux capabilities: a capability held as permitted (setcap ...+p)
// is brought into the effective set only around the operation that needs it.
// Capabilities belong to the calling thread, so Raise and Restore must be called on
// the same thread; the state to restore is kept per thread.

#include <sys/capability.h>

#include <array>

#include "platform/real_services.h"

namespace platform {
namespace {

struct RaiseState {
  int depth = 0;               // nested successful Raise calls
  bool was_effective = false;  // the effective flag before the outermost Raise
};

thread_local std::array<RaiseState, 2> raise_states;

cap_value_t CapabilityOf(Privilege privilege) {
  return privilege == Privilege::kSystemTime ? CAP_SYS_TIME : CAP_NET_BIND_SERVICE;
}

RaiseState& StateOf(Privilege privilege) {
  return raise_states[privilege == Privilege::kSystemTime ? 0 : 1];
}

// Reads one flag of one capability of this thread; false on any failure.
bool ReadFlag(cap_value_t capability, cap_flag_t flag, bool* value) {
  cap_t caps = cap_get_proc();
  if (caps == nullptr) return false;
  cap_flag_value_t set = CAP_CLEAR;
  const bool ok = cap_get_flag(caps, capability, flag, &set) == 0;
  cap_free(caps);
  if (ok) *value = set == CAP_SET;
  return ok;
}

bool WriteEffective(cap_value_t capability, bool on) {
  cap_t caps = cap_get_proc();
  if (caps == nullptr) return false;
  const bool ok =
      cap_set_flag(caps, CAP_EFFECTIVE, 1, &capability, on ? CAP_SET : CAP_CLEAR) == 0 &&
      cap_set_proc(caps) == 0;
  cap_free(caps);
  return ok;
}

class CapabilityPrivileges : public Privileges {
 public:
  bool Raise(Privilege privilege) override {
    const cap_value_t capability = CapabilityOf(privilege);
    RaiseState& state = StateOf(privilege);
    if (state.depth > 0) {
      ++state.depth;
      return true;
    }
    bool permitted = false;
    bool effective = false;
    if (!ReadFlag(capability, CAP_PERMITTED, &permitted) || !permitted) return false;
    if (!ReadFlag(capability, CAP_EFFECTIVE, &effective)) return false;
    if (!effective && !WriteEffective(capability, true)) return false;
    state.was_effective = effective;
    state.depth = 1;
    return true;
  }

  void Restore(Privilege privilege) override {
    RaiseState& state = StateOf(privilege);
    if (state.depth == 0) return;  // no matching Raise: nothing to put back
    if (--state.depth > 0) return;
    if (!state.was_effective) WriteEffective(CapabilityOf(privilege), false);
  }
};

}  // namespace

Privileges* RealPrivileges() {
  static CapabilityPrivileges privileges;
  return &privileges;
}

}  // namespace platform
