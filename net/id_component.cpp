/*
 * Formats status texts, tracks nested progress brackets for each transfer direction, and holds the
 * single process-wide idle hook in an atomic pointer. Components count as stack users from
 * construction to destruction. Blocking waits call DoProcess, which checks the abandon flag before
 * and after running Process. It compares the pointer again afterwards because Process may free or
 * replace the instance.
 */
#include "net/id_component.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "net/id_exception.h"
#include "net/id_stack.h"

// The order must follow TIdStatus, because ReportStatus indexes this array with the status value.
const char* const StatusTexts[] = {
    "Resolving hostname %s.",  // hsResolving
    "Connecting to %s.",       // hsConnecting
    "Connected.",              // hsConnected
    "Disconnecting.",          // hsDisconnecting
    "Disconnected.",           // hsDisconnected
    "%s",                      // hsStatusText
    "%s",                      // ftpTransfer
    "%s",                      // ftpReady
    "%s",                      // ftpAborted
};

namespace {

// Static initialisation runs on the main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

std::atomic<TIdAntiFreezeBase*> anti_freeze{nullptr};

// Fills each "%s" of the template with the next argument (an empty text once they run
// out); "%%" gives "%".
std::string FormatStatus(const char* templ, std::initializer_list<std::string> args) {
  std::string text;
  auto next = args.begin();
  for (const char* p = templ; *p; ++p) {
    // "Connecting to %s." with {"host"} gives "Connecting to host.", and with no arguments gives
    // "Connecting to .". A '%' followed by anything else, or last in the template, is copied as it
    // is.
    if (p[0] == '%' && p[1] == 's') {
      if (next != args.end()) text += *next++;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      text += '%';
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

}  // namespace

TIdComponent::TIdComponent() { AddStackUser(); }

TIdComponent::~TIdComponent() { RemoveStackUser(); }

void TIdComponent::ReportStatus(TIdStatus status, std::initializer_list<std::string> args) {
  if (!OnStatus) return;
  OnStatus(this, status, FormatStatus(StatusTexts[status], args));
}

void TIdComponent::WorkBegin(TWorkMode mode, int32_t max) {
  WorkInfo& work = work_[mode];
  // WorkBegin(wmRead, 100) followed by WorkBegin(wmRead, 50) leaves max at 100, fires OnWorkBegin
  // once and sets level to 2.
  if (++work.level == 1) {
    work.max = max;
    work.position = 0;
    if (OnWorkBegin) OnWorkBegin(this, mode, max);
  }
}

void TIdComponent::WorkStep(TWorkMode mode, int32_t count) {
  WorkInfo& work = work_[mode];
  if (work.level < 1) return;
  work.position += count;
  if (OnWork) OnWork(this, mode, work.position);
}

void TIdComponent::WorkEnd(TWorkMode mode) {
  WorkInfo& work = work_[mode];
  // The event fires while level is still 1, before the bracket is counted closed.
  if (work.level == 1 && OnWorkEnd) OnWorkEnd(this, mode);
  --work.level;
}

TIdAntiFreezeBase::TIdAntiFreezeBase() { anti_freeze.store(this); }

TIdAntiFreezeBase::~TIdAntiFreezeBase() {
  TIdAntiFreezeBase* self = this;
  // Clears the pointer only if it still names this instance, so freeing an older, replaced
  // instance leaves the newer one in place.
  anti_freeze.compare_exchange_strong(self, nullptr);
}

TIdAntiFreezeBase* TIdAntiFreezeBase::Instance() { return anti_freeze.load(); }

bool TIdAntiFreezeBase::ShouldUse() {
  TIdAntiFreezeBase* instance = anti_freeze.load();
  return instance && std::this_thread::get_id() == kMainThread && instance->Active;
}

void TIdAntiFreezeBase::DoProcess(bool idle) {
  if (!ShouldUse()) return;
  TIdAntiFreezeBase* instance = anti_freeze.load();
  if (instance->abandoned_) throw EIdWaitAbandoned();
  if (idle || !instance->OnlyWhenIdle) instance->Process();
  // A handler run by the hook may have ended the program, or freed the hook's owner.
  TIdAntiFreezeBase* after = anti_freeze.load();
  // instance may be dangling here, so it is only compared as a pointer; abandoned_ is read through
  // after, the live instance.
  if (after != instance || after->abandoned_) throw EIdWaitAbandoned();
}

void TIdAntiFreezeBase::AbandonWaits() {
  if (TIdAntiFreezeBase* instance = anti_freeze.load()) instance->abandoned_ = true;
}
