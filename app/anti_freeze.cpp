#include "app/anti_freeze.h"

#include <QCoreApplication>

TIdAntiFreeze::TIdAntiFreeze() {
  IdleTimeOut = kSliceMs;
  // Events run after every slice, also one that ended with data: a reply that comes
  // in pieces must not hold back a visit between them.
  OnlyWhenIdle = false;
}

void TIdAntiFreeze::Process() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
