/*
 * Holds the engine's skin source and announces each change of skin. Setting a skin file or a hue
 * wraps the change in BroadcastBeforeChange and BroadcastAfterChange, which run the callbacks and
 * send a skin message to every top-level widget and every object below it. ReadSkinStream and
 * WriteSkinStream carry the skin as a presence byte followed by the source's own stream body.
 */
#include "skin/skin_engine.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "skin/skin_messages.h"

namespace {

// WriteSkinStream writes this presence byte before a body; ReadSkinStream takes any non-zero first
// byte as a skin.
constexpr char kPresent = 2;

// obj and every object below it, depth-first in child order.
void Collect(QObject* obj, std::vector<QPointer<QObject>>* out) {
  out->emplace_back(obj);
  for (QObject* child : obj->children()) Collect(child, out);
}

}  // namespace

TSeSkinEngine::TSeSkinEngine(QObject* owner)
    : QObject(owner), source_(std::make_unique<TSeSkinSource>()) {}

TSeSkinEngine::~TSeSkinEngine() = default;

void TSeSkinEngine::Broadcast(int message) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  const QWidgetList forms = QApplication::topLevelWidgets();
  std::vector<QPointer<QWidget>> guarded(forms.begin(), forms.end());
  for (const QPointer<QWidget>& form : guarded) {
    if (form.isNull()) continue;
    // Receivers may free objects while they handle the message: walk guarded pointers.
    std::vector<QPointer<QObject>> receivers;
    Collect(form.data(), &receivers);
    for (const QPointer<QObject>& receiver : receivers) {
      if (receiver.isNull()) continue;
      // The engine itself travels in the message; TSeSkinForm compares WParam with its own engine
      // to react only to that engine.
      TSeSkinMessage m(message, this, this);
      SendSkinMessage(receiver.data(), &m);
    }
    // Lets events queued by this form's receivers run before the next form is walked.
    QCoreApplication::processEvents();
  }
}

void TSeSkinEngine::BroadcastBeforeChange() {
  if (OnBeforeChange) OnBeforeChange(this);
  Broadcast(kSeSkinChanging);
}

void TSeSkinEngine::BroadcastAfterChange() {
  Broadcast(kSeSkinChanged);
  if (OnAfterChange) OnAfterChange(this);
}

void TSeSkinEngine::SetSkinFile(const std::string& path) {
  skin_file_ = path;
  TSeSkinSource& source = *source_;
  try {
    // With no skin loaded yet, no before-change announcement is sent; the after-change one at the
    // end still is.
    if (source.Count() == 0) {
      source.LoadFromFile(path);
    } else {
      source.Busy = true;
      BroadcastBeforeChange();
      source.Clear();
      source.LoadFromFile(path);
      source.Busy = false;
    }
  } catch (...) {
    // A store that fails part-way keeps what was read; controls must still hear that
    // the skin changed, or they would wait on a skin that never comes.
    source.Busy = false;
    BroadcastAfterChange();
    throw;
  }
  // The new skin takes the stored DeltaHue.
  source.ApplyHue(delta_hue_);
  BroadcastAfterChange();
}

void TSeSkinEngine::SetDeltaHue(int value) {
  // An equal value still goes on when the source's applied hue differs from it.
  if (value == delta_hue_ && value == source_->AppliedHue()) return;
  delta_hue_ = value;
  // Without a skin, or during a hue change, only the value is kept; SetSkinFile applies it after
  // the next load.
  if (source_->Count() == 0 || busy_) return;
  busy_ = true;
  // Resets busy_ on every exit, including an exception from a callback or ApplyHue.
  struct ClearBusy {
    bool* flag;
    ~ClearBusy() { *flag = false; }
  } clear{&busy_};
  BroadcastBeforeChange();
  source_->ApplyHue(value);
  BroadcastAfterChange();
}

void TSeSkinEngine::ReadSkinStream(std::string_view bytes) {
  if (bytes.empty() || bytes[0] == 0) return;
  TSeViewStream stream(bytes.substr(1));
  source_->LoadFromStream(stream);
  skin_file_.clear();
}

std::string TSeSkinEngine::WriteSkinStream() const {
  // A lone zero byte, which ReadSkinStream reads back as keep the current skin.
  if (source_->Count() == 0) return std::string(1, '\0');
  TSeMemoryStream out;
  out.WriteAll(&kPresent, 1);
  source_->SaveToStream(out);
  return out.Data();
}

void TSeSkinEngine::Loaded() {
  if (OnAfterChange && source_->Count() > 0) OnAfterChange(this);
}
