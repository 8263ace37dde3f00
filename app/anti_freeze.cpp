#include "app/anti_freeze.h"

#include <QAbstractEventDispatcher>

TIdAntiFreeze::TIdAntiFreeze() {
  IdleTimeOut = kSliceMs;
  // Events run after every slice, also one that ended with data: a reply that comes
  // in pieces must not hold back a visit between them.
  OnlyWhenIdle = false;
}

void TIdAntiFreeze::Process() {
  // A visit is a chain of events (accept, read, close), each posted by the one
  // before: the loop runs until nothing is left, so the chain does not wait a slice
  // per link. Bounded, so that a flood cannot keep the wait from its socket.
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher) return;
  for (int round = 0; round < kMaxRounds; ++round) {
    if (!dispatcher->processEvents(QEventLoop::AllEvents)) break;
  }
}
