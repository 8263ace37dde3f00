#pragma once

// The program's idle hook for the network library's blocking waits on the GUI
// thread: between slices of a wait (kSliceMs) the pending events run, so that the
// windows, the timers and the visit counter go on while a server is slow or silent.
// Handlers that run inside a wait may start no second exchange on the same client;
// the main window guards its operations for that. Once the program ends
// (TIdAntiFreezeBase::AbandonWaits), a pending wait gives up at its next slice.
// Made and freed on the GUI thread; the newest instance is the one in use.

#include "net/id_component.h"

class TIdAntiFreeze : public TIdAntiFreezeBase {
 public:
  // The longest the GUI thread waits on a socket or a look-up before its events run.
  static constexpr int kSliceMs = 5;
  // The most passes of the event loop between two slices.
  static constexpr int kMaxRounds = 16;

  TIdAntiFreeze();

 protected:
  void Process() override;
};
