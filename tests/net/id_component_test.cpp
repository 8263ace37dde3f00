/*
 * Tests the component base in three areas. Status reports fill a fixed template for each status
 * with at most one argument and go to OnStatus. Work progress is tracked per mode in brackets:
 * only the outermost begin and end fire events, and steps count only inside an open bracket. A
 * process-wide idle hook is the latest live instance and is used only on the main thread while
 * Active.
 */
#include "net/id_component.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct StatusCase {
  TIdStatus status;
  std::vector<std::string> args;
  std::string text;
};

// A missing argument leaves the template's slot empty, as in "Resolving hostname ."; hsStatusText
// and ftpAborted pass the argument through as the whole text.
TEST(ComponentStatusTest, FormatsTheTemplateWithTheArguments) {
  const std::vector<StatusCase> cases = {
      {hsResolving, {"time.example"}, "Resolving hostname time.example."},
      {hsConnecting, {"10.0.0.1"}, "Connecting to 10.0.0.1."},
      {hsConnected, {}, "Connected."},
      {hsDisconnecting, {}, "Disconnecting."},
      {hsDisconnected, {}, "Disconnected."},
      {hsStatusText, {}, ""},
      {hsStatusText, {"50% done"}, "50% done"},
      {ftpAborted, {"stopped"}, "stopped"},
      {hsResolving, {}, "Resolving hostname ."},
  };
  for (const StatusCase& c : cases) {
    TIdComponent component;
    std::vector<std::string> seen;
    // Checks that the sender is the component itself and, through seen, that each report fires
    // exactly once.
    component.OnStatus = [&](TIdComponent* sender, TIdStatus status, const std::string& text) {
      EXPECT_EQ(sender, &component);
      EXPECT_EQ(status, c.status);
      seen.push_back(text);
    };
    if (c.args.empty()) {
      component.ReportStatus(c.status);
    } else {
      component.ReportStatus(c.status, {c.args[0]});
    }
    EXPECT_EQ(seen, std::vector<std::string>{c.text});
  }
}

TEST(ComponentStatusTest, UnassignedHandlerIsQuiet) {
  TIdComponent component;
  EXPECT_NO_THROW(component.ReportStatus(hsDisconnected));
}

class WorkTest : public testing::Test {
 protected:
  WorkTest() {
    // Modes are recorded as numbers; the expectations show wmRead as 0 and wmWrite as 1.
    component_.OnWorkBegin = [this](TIdComponent*, TWorkMode mode, int32_t max) {
      events_.push_back("begin " + std::to_string(mode) + " " + std::to_string(max));
    };
    component_.OnWork = [this](TIdComponent*, TWorkMode mode, int32_t count) {
      events_.push_back("work " + std::to_string(mode) + " " + std::to_string(count));
    };
    component_.OnWorkEnd = [this](TIdComponent*, TWorkMode mode) {
      events_.push_back("end " + std::to_string(mode));
    };
  }
  TIdComponent component_;
  std::vector<std::string> events_;
};

TEST_F(WorkTest, StepOutsideABracketFiresNothing) {
  component_.WorkStep(wmRead, 10);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(component_.WorkState(wmRead).position, 0);
}

TEST_F(WorkTest, OnlyTheOutermostBracketFiresBeginAndEnd) {
  component_.WorkBegin(wmWrite, 100);
  component_.WorkStep(wmWrite, 30);
  component_.WorkBegin(wmWrite, 5);  // nested: counted, silent, keeps the maximum
  component_.WorkStep(wmWrite, 20);
  component_.WorkEnd(wmWrite);
  component_.WorkStep(wmRead, 7);  // the other mode has no bracket open
  component_.WorkEnd(wmWrite);
  component_.WorkStep(wmWrite, 1);
  // Counts accumulate within the bracket: 30, then 50 after the nested step of 20. The step made
  // after the last WorkEnd is dropped, and the nested WorkBegin(5) leaves max at 100.
  EXPECT_EQ(events_, (std::vector<std::string>{"begin 1 100", "work 1 30", "work 1 50", "end 1"}));
  EXPECT_EQ(component_.WorkState(wmWrite).max, 100);
  EXPECT_EQ(component_.WorkState(wmWrite).level, 0);
}

TEST_F(WorkTest, ANewBracketStartsCountingAgain) {
  component_.WorkBegin(wmRead, 0);
  component_.WorkStep(wmRead, 4);
  component_.WorkEnd(wmRead);
  component_.WorkBegin(wmRead, 8);
  component_.WorkStep(wmRead, 2);
  component_.WorkEnd(wmRead);
  // Each outer begin reports its own max and restarts the count, so the second bracket reports 2,
  // not 6.
  EXPECT_EQ(events_, (std::vector<std::string>{"begin 0 0", "work 0 4", "end 0", "begin 0 8",
                                               "work 0 2", "end 0"}));
}

class CountingHook : public TIdAntiFreezeBase {
 public:
  int runs = 0;

 protected:
  void Process() override { ++runs; }
};

TEST(IdleHookTest, LatestInstanceIsInUseOnTheMainThreadWhileActive) {
  // No hook exists yet, so there is nothing to use.
  EXPECT_FALSE(TIdAntiFreezeBase::ShouldUse());
  {
    CountingHook hook;
    EXPECT_EQ(TIdAntiFreezeBase::Instance(), &hook);
    EXPECT_TRUE(TIdAntiFreezeBase::ShouldUse());
    TIdAntiFreezeBase::DoProcess(true);
    // OnlyWhenIdle is on by default, so the non-idle call is skipped and runs stays at 1.
    TIdAntiFreezeBase::DoProcess(false);  // only when idle
    EXPECT_EQ(hook.runs, 1);
    hook.OnlyWhenIdle = false;
    TIdAntiFreezeBase::DoProcess(false);
    EXPECT_EQ(hook.runs, 2);
    bool on_other_thread = true;
    // Even with an active instance, ShouldUse is false off the main thread.
    std::thread([&] { on_other_thread = TIdAntiFreezeBase::ShouldUse(); }).join();
    EXPECT_FALSE(on_other_thread);
    hook.Active = false;
    EXPECT_FALSE(TIdAntiFreezeBase::ShouldUse());
  }
  // Destroying the hook clears the process-wide instance.
  EXPECT_EQ(TIdAntiFreezeBase::Instance(), nullptr);
}

}  // namespace
