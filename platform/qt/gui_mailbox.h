#pragma once

// A way for worker threads to hand work to the GUI thread that is safe whatever the
// order of their ends: a Poster posts a function to the mailbox's thread, where it
// runs in the event loop; once the mailbox is gone, posts are dropped (and work
// posted but not yet run is discarded with it). Posters are cheap to copy and may
// outlive the mailbox and be called from any thread.

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class GuiMailbox : public QObject {
 public:
  using Work = std::function<void()>;
  using Poster = std::function<void(Work)>;

  explicit GuiMailbox(QObject* parent = nullptr);
  ~GuiMailbox() override;
  GuiMailbox(const GuiMailbox&) = delete;
  GuiMailbox& operator=(const GuiMailbox&) = delete;

  Poster MakePoster() const;

 private:
  struct Shared {
    std::mutex mutex;
    GuiMailbox* target = nullptr;  // guarded by mutex; null once the mailbox goes
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform
