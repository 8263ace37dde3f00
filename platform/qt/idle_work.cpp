#include "platform/qt/idle_work.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct Piece {
  QPointer<QObject> owner;
  std::function<void()> work;
};

struct IdleQueue {
  std::vector<Piece> pieces;
  QAbstractEventDispatcher* watched = nullptr;  // the dispatcher whose aboutToBlock runs them
};

IdleQueue& Queue() {
  static IdleQueue* queue = new IdleQueue;  // outlives objects destroyed at exit
  return *queue;
}

}  // namespace

void RunWhenIdle(QObject* owner, std::function<void()> work) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) {
    work();
    return;
  }
  IdleQueue& queue = Queue();
  if (queue.watched != dispatcher) {
    queue.watched = dispatcher;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                     &RunIdleWorkNow);
    // A new application gets a new dispatcher: forget the old one when it goes.
    QObject::connect(dispatcher, &QObject::destroyed, [dispatcher] {
      if (Queue().watched == dispatcher) Queue().watched = nullptr;
    });
  }
  queue.pieces.push_back(Piece{owner, std::move(work)});
}

void RunIdleWorkNow() {
  std::vector<Piece> pieces;
  pieces.swap(Queue().pieces);
  for (Piece& piece : pieces) {
    if (piece.owner) piece.work();
  }
}

void WorkWhenSeen::Request() {
  if (control_->updatesEnabled()) {
    Run();
  } else if (!pending_) {
    pending_ = true;
    // Dropped with the control, and this with it.
    RunWhenIdle(control_, [this] {
      if (pending_) Run();
    });
  }
}

void WorkWhenSeen::Run() {
  pending_ = false;
  work_();
}

}  // namespace platform
