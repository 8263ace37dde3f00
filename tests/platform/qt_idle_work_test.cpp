// Work put off until the event loop is idle: when it runs, in what order, how often,
// and what happens to work whose owner is gone; a control's work done at once while
// it can be seen and put off while its updates are off.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/qt/idle_work.h"
#include "support/qt/msg_pump.h"
#include "support/qt/widget_app.h"

namespace platform {
namespace {

using testing_support::PumpFor;

class IdleWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::EnsureWidgetApplication();
    RunIdleWorkNow();  // nothing left over from another test
  }
  std::vector<int> ran_;
};

TEST_F(IdleWorkTest, RunsOnceInOrderWhenTheLoopIsAboutToWait) {
  QObject owner;
  RunWhenIdle(&owner, [this] { ran_.push_back(1); });
  RunWhenIdle(&owner, [this] { ran_.push_back(2); });
  // Handling what is pending without waiting is not idle.
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran_.empty());
  PumpFor(20);
  EXPECT_EQ(ran_, (std::vector<int>{1, 2}));
  PumpFor(20);
  EXPECT_EQ(ran_.size(), 2u);
}

TEST_F(IdleWorkTest, WorkOfADestroyedOwnerIsDropped) {
  auto gone = std::make_unique<QObject>();
  QObject kept;
  RunWhenIdle(gone.get(), [this] { ran_.push_back(1); });
  RunWhenIdle(&kept, [this] { ran_.push_back(2); });
  gone.reset();
  PumpFor(20);
  EXPECT_EQ(ran_, (std::vector<int>{2}));
}

TEST_F(IdleWorkTest, WorkAddedWhileRunningWaitsForTheNextIdle) {
  QObject owner;
  RunWhenIdle(&owner, [this, &owner] {
    ran_.push_back(1);
    RunWhenIdle(&owner, [this] { ran_.push_back(2); });
  });
  RunIdleWorkNow();
  EXPECT_EQ(ran_, (std::vector<int>{1}));
  RunIdleWorkNow();
  EXPECT_EQ(ran_, (std::vector<int>{1, 2}));
}

TEST_F(IdleWorkTest, ControlWorkIsDoneAtOnceWhenSeenAndOnceWhenIdleWhenNot) {
  QWidget control;
  WorkWhenSeen work(&control, [this] { ran_.push_back(1); });
  work.Request();
  EXPECT_EQ(ran_.size(), 1u);
  EXPECT_FALSE(work.Pending());

  control.setUpdatesEnabled(false);
  work.Request();
  work.Request();
  EXPECT_TRUE(work.Pending());
  EXPECT_EQ(ran_.size(), 1u);
  PumpFor(20);
  EXPECT_FALSE(work.Pending());
  EXPECT_EQ(ran_.size(), 2u);

  // Put off, then requested again once seen: done then, and not again when idle.
  work.Request();
  control.setUpdatesEnabled(true);
  work.Request();
  EXPECT_EQ(ran_.size(), 3u);
  PumpFor(20);
  EXPECT_EQ(ran_.size(), 3u);
}

}  // namespace
}  // namespace platform
