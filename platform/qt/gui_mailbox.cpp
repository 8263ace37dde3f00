#include "platform/qt/gui_mailbox.h"

#include <QMetaObject>

namespace platform {

GuiMailbox::GuiMailbox(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->target = this;
}

GuiMailbox::~GuiMailbox() {
  // After this no thread posts here; what was posted already goes with the object.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->target = nullptr;
}

GuiMailbox::Poster GuiMailbox::MakePoster() const {
  std::shared_ptr<Shared> shared = shared_;
  return [shared](Work work) {
    // Posting under the lock: the mailbox cannot be destroyed meanwhile.
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (!shared->target) return;
    QMetaObject::invokeMethod(shared->target, std::move(work), Qt::QueuedConnection);
  };
}

}  // namespace platform
