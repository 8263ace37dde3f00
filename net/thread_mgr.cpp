#include "net/thread_mgr.h"

#include "net/server_exceptions.h"

TIdThread* TIdThreadMgr::MakeThread() {
  if (!MadeThreadClass) throw EIdThreadClassNotSpecified();
  TIdThread* thread = MadeThreadClass();
  thread->SetPriority(MadeThreadPriority);
  return thread;
}

TIdThread* TIdThreadMgrDefault::AcquireThread() {
  TIdThread* thread = MakeThread();
  ManagedThreads.Add(thread);
  return thread;
}

void TIdThreadMgrDefault::ReturnThread(TIdThread* thread) {
  ManagedThreads.Remove(thread);
  if (thread->IsCurrentThread()) {
    thread->SetFreeOnTerminate(true);
    thread->Shutdown();
    return;
  }
  // A body that ever ran must be ended before the object goes, parked or not.
  if (thread->Started()) thread->TerminateAndWaitFor();
  delete thread;
}
