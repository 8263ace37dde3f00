#pragma once

// The base of every network component, and the optional idle hook that blocking waits
// call.
//
// TIdComponent keeps the shared socket stack (TheStack(), net/id_stack.h) alive while
// any component exists, reports status changes through OnStatus and transfer progress
// through OnWorkBegin / OnWork / OnWorkEnd, and carries the loading state: a component
// being loaded only stores what it is given, and Loaded() applies it (a stored
// Active = true opens the component then).
//
// Threads: construction and destruction may happen on any thread (the stack's user
// count is locked). The status, work and loading machinery of one component is used by
// one thread at a time.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

enum TIdStatus {
  hsResolving,
  hsConnecting,
  hsConnected,
  hsDisconnecting,
  hsDisconnected,
  hsStatusText,
  ftpTransfer,
  ftpReady,
  ftpAborted,
};

// The format template of each status, indexed by TIdStatus ("%s" takes an argument).
extern const char* const StatusTexts[];

enum TWorkMode { wmRead, wmWrite };

class TIdComponent;

using TIdStatusEvent =
    std::function<void(TIdComponent* ASender, TIdStatus AStatus, const std::string& AStatusText)>;
using TWorkBeginEvent =
    std::function<void(TIdComponent* Sender, TWorkMode AWorkMode, int32_t AWorkCountMax)>;
using TWorkEvent =
    std::function<void(TIdComponent* Sender, TWorkMode AWorkMode, int32_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TIdComponent* Sender, TWorkMode AWorkMode)>;

class TIdComponent {
 public:
  // Counts a stack user, creating TheStack() for the first (its failure to start the
  // socket library passes on as EIdStackInitializationFailed).
  TIdComponent();
  // Frees TheStack() with the last component.
  virtual ~TIdComponent();
  TIdComponent(const TIdComponent&) = delete;
  TIdComponent& operator=(const TIdComponent&) = delete;

  TIdStatusEvent OnStatus;
  TWorkBeginEvent OnWorkBegin;
  TWorkEvent OnWork;
  TWorkEndEvent OnWorkEnd;

  // Formats the status's template with args (one empty argument when none are given)
  // and fires OnStatus; nothing is formatted when OnStatus is unassigned.
  void ReportStatus(TIdStatus status, std::initializer_list<std::string> args = {});

  // Progress brackets per mode: only the outermost WorkBegin / WorkEnd fire their event;
  // WorkStep outside a bracket does nothing and otherwise fires OnWork with the running
  // position. Callers pair every WorkBegin with a WorkEnd.
  virtual void WorkBegin(TWorkMode mode, int32_t max);
  virtual void WorkStep(TWorkMode mode, int32_t count);
  virtual void WorkEnd(TWorkMode mode);

  struct WorkInfo {
    int32_t position = 0;
    int32_t max = 0;
    int32_t level = 0;
  };
  const WorkInfo& WorkState(TWorkMode mode) const { return work_[mode]; }

  // Loading: between BeginLoading() and Loaded() the component only stores property
  // values. Loaded() ends it; descendants override to apply what they stored and call
  // the base first.
  bool Loading() const { return loading_; }
  void BeginLoading() { loading_ = true; }
  virtual void Loaded() { loading_ = false; }

 private:
  WorkInfo work_[2];
  bool loading_ = false;
};

// The optional process-wide idle hook. The most recently created instance is the
// process-wide one; destroying it clears the reference. Instances are made and freed on
// the main thread.
class TIdAntiFreezeBase {
 public:
  TIdAntiFreezeBase();
  virtual ~TIdAntiFreezeBase();
  TIdAntiFreezeBase(const TIdAntiFreezeBase&) = delete;
  TIdAntiFreezeBase& operator=(const TIdAntiFreezeBase&) = delete;

  bool Active = true;
  bool ApplicationHasPriority = true;
  int IdleTimeOut = 250;  // ms
  bool OnlyWhenIdle = true;

  // The process-wide instance, or null.
  static TIdAntiFreezeBase* Instance();
  // In use: an instance exists, the caller runs on the main thread, and it is Active.
  static bool ShouldUse();
  // Runs the instance's Process() when in use and (idle or not OnlyWhenIdle). Raises
  // EIdWaitAbandoned, before and after, once AbandonWaits() was called.
  static void DoProcess(bool idle);
  // The program is ending: every wait that runs the hook gives up at its next slice
  // (EIdWaitAbandoned) instead of waiting out its time-out. Holds for the life of
  // the current instance. Main thread.
  static void AbandonWaits();

 protected:
  // What the hook does while a blocking wait idles (nothing by default).
  virtual void Process() {}

 private:
  bool abandoned_ = false;
};
