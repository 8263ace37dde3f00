/*
 * Checks the privileges service from RealPrivileges against Linux capabilities read with libcap.
 * Raise should make a permitted capability effective and fail for one that is not permitted.
 * Restore should put the effective flag back, and nested pairs should leave an already effective
 * flag on. Each test is instantiated once per CapabilityRow, which pairs a Privilege with the
 * capability it should control.
 */
#include <gtest/gtest.h>
#include <sys/capability.h>

#include <thread>

#include "platform/real_services.h"

namespace {

using platform::Privilege;

struct CapabilityRow {
  const char* name;
  Privilege privilege;
  cap_value_t capability;
};

// Capabilities belong to a thread: each case runs on a thread of its own, so that
// what it drops is not lost to the rest of the tests.
class RealPrivilegesTest : public testing::TestWithParam<CapabilityRow> {
 protected:
  // Reads one flag of one capability from the calling thread's set; if the read fails, the value
  // stays CAP_CLEAR, so it reports false.
  static bool Flag(cap_value_t capability, cap_flag_t flag) {
    cap_t caps = cap_get_proc();
    cap_flag_value_t value = CAP_CLEAR;
    cap_get_flag(caps, capability, flag, &value);
    cap_free(caps);
    return value == CAP_SET;
  }

  // Clears one flag and applies the set; true only when both the change and cap_set_proc succeed.
  static bool Drop(cap_value_t capability, cap_flag_t flag) {
    cap_t caps = cap_get_proc();
    const bool ok =
        cap_set_flag(caps, flag, 1, &capability, CAP_CLEAR) == 0 && cap_set_proc(caps) == 0;
    cap_free(caps);
    return ok;
  }

  template <typename Body>
  static void OnOwnThread(Body body) {
    // Joined before returning, so the body's expectations finish within the test.
    std::thread thread(body);
    thread.join();
  }
};

TEST_P(RealPrivilegesTest, RaisesAPermittedCapabilityAndRestoresTheEffectiveState) {
  const CapabilityRow row = GetParam();
  OnOwnThread([&] {
    if (!Flag(row.capability, CAP_PERMITTED)) {
      // An ordinary user without setcap: nothing to raise.
      EXPECT_FALSE(platform::RealPrivileges()->Raise(row.privilege));
      EXPECT_FALSE(Flag(row.capability, CAP_EFFECTIVE));
      return;
    }
    // Effective is cleared first so the Raise has something to turn on.
    ASSERT_TRUE(Drop(row.capability, CAP_EFFECTIVE));
    ASSERT_TRUE(platform::RealPrivileges()->Raise(row.privilege));
    EXPECT_TRUE(Flag(row.capability, CAP_EFFECTIVE));
    platform::RealPrivileges()->Restore(row.privilege);
    EXPECT_FALSE(Flag(row.capability, CAP_EFFECTIVE));
  });
}

TEST_P(RealPrivilegesTest, LeavesAnAlreadyEffectiveCapabilityInEffect) {
  const CapabilityRow row = GetParam();
  OnOwnThread([&] {
    if (!Flag(row.capability, CAP_EFFECTIVE)) GTEST_SKIP() << "not in effect for this user";
    ASSERT_TRUE(platform::RealPrivileges()->Raise(row.privilege));
    // A second Raise while already effective must also succeed, and two Restores must not clear
    // the flag.
    ASSERT_TRUE(platform::RealPrivileges()->Raise(row.privilege));  // nested
    platform::RealPrivileges()->Restore(row.privilege);
    platform::RealPrivileges()->Restore(row.privilege);
    EXPECT_TRUE(Flag(row.capability, CAP_EFFECTIVE));
  });
}

TEST_P(RealPrivilegesTest, RefusesACapabilityThatIsNotPermitted) {
  const CapabilityRow row = GetParam();
  OnOwnThread([&] {
    if (Flag(row.capability, CAP_PERMITTED)) {
      // Effective must stay within permitted: drop both.
      ASSERT_TRUE(Drop(row.capability, CAP_EFFECTIVE));
      ASSERT_TRUE(Drop(row.capability, CAP_PERMITTED));
    }
    EXPECT_FALSE(platform::RealPrivileges()->Raise(row.privilege));
    EXPECT_FALSE(Flag(row.capability, CAP_EFFECTIVE));
    platform::RealPrivileges()->Restore(row.privilege);  // without a Raise: changes nothing
    EXPECT_FALSE(Flag(row.capability, CAP_EFFECTIVE));
  });
}

// The row's name becomes the test name suffix, as in Capabilities/RealPrivilegesTest.X/SystemTime.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, RealPrivilegesTest,
    testing::Values(CapabilityRow{"SystemTime", Privilege::kSystemTime, CAP_SYS_TIME},
                    CapabilityRow{"BindService", Privilege::kBindService, CAP_NET_BIND_SERVICE}),
    [](const testing::TestParamInfo<CapabilityRow>& info) { return info.param.name; });

}  // namespace
