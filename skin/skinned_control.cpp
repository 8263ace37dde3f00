/*
 * Implements the skinned-control base. It watches the engine through a guarded pointer and keeps a
 * private deep copy of one chosen skin object, bound to the widget. SetSkinEngine is the only path
 * that rebuilds the copy; SetSkinObject and kSeSkinChanged both go through it, and each rebuild
 * ends with RepaintSkin.
 */
#include "skin/skinned_control.h"

#include <QWidget>

#include "skin/skin_messages.h"

TSeSkinnedControl::TSeSkinnedControl(QWidget* control, std::string default_object)
    : control_(control), object_name_(std::move(default_object)) {}

// Disconnecting here keeps the destroyed-signal lambda, which captures this, from running once the
// base is gone.
TSeSkinnedControl::~TSeSkinnedControl() { QObject::disconnect(engine_gone_); }

// A source that reports Busy, or holds no objects, counts as unusable and produces no copy.
bool TSeSkinnedControl::Usable(const TSeSkinEngine* engine) {
  if (engine == nullptr) return false;
  const TSeSkinSource* source = engine->SkinSource();
  return source != nullptr && !source->Busy && source->Count() > 0;
}

TSeSkinObject* TSeSkinnedControl::ChooseSkinObject(const TSeSkinSource& source) const {
  return source.FindObjectByName(object_name_);
}

void TSeSkinnedControl::SetSkinEngine(TSeSkinEngine* engine) {
  // A single destroyed connection is kept by reconnecting only when the engine changes. The copy
  // is rebuilt either way, which lets callers rebind to the same engine.
  if (engine != engine_.data()) {
    QObject::disconnect(engine_gone_);
    engine_ = engine;
    if (engine != nullptr) {
      // The engine's bitmaps go with it: so must the copy that links into them.
      engine_gone_ = QObject::connect(engine, &QObject::destroyed, control_, [this] {
        // By the time this runs the guarded pointer is already null, so a later IsSkinned call
        // reports false even if the copy is kept.
        if (!KeepCopyWhenEngineDestroyed()) copy_.reset();
        RepaintSkin();
      });
    }
  }
  // The old copy is dropped first, so a failed lookup or copy leaves no stale object behind.
  copy_.reset();
  if (Usable(engine)) {
    if (TSeSkinObject* shared = ChooseSkinObject(*engine->SkinSource())) {
      copy_ = DeepCopy(*shared);
      if (copy_) {
        // The copy is bound to the widget before SkinBound runs, so overrides see a bound copy.
        copy_->SetControl(control_);
        SkinBound();
      }
    }
  }
  RepaintSkin();
}

void TSeSkinnedControl::SetSkinObject(const std::string& name) {
  object_name_ = name;
  SetSkinEngine(engine_.data());
}

bool TSeSkinnedControl::IsSkinned() const {
  if (Loading || Destroying || copy_ == nullptr) return false;
  const TSeSkinEngine* engine = engine_.data();
  return Usable(engine) && ChooseSkinObject(*engine->SkinSource()) != nullptr;
}

void TSeSkinnedControl::RepaintSkin() {
  if (control_ != nullptr) control_->update();
}

bool TSeSkinnedControl::HandleSkinMessage(QEvent* event) {
  if (event == nullptr || event->type() != TSeSkinMessage::EventType()) return false;
  auto* m = static_cast<TSeSkinMessage*>(event);
  TSeSkinEngine* engine = engine_.data();
  switch (m->Message) {
    case kSeSkinChanging:
      // The copy is dropped before the engine replaces its objects, since it may link into the
      // engine's bitmaps.
      if (engine != nullptr && m->WParam == engine) copy_.reset();
      break;
    case kSeSkinChanged:
      if (engine != nullptr && m->WParam == engine) SetSkinEngine(engine);
      break;
    case kSeObjectChanged:
      RepaintSkin();
      break;
    // Any other message of the skin event type is not consumed, so the widget's own event handling
    // still sees it.
    default:
      return false;
  }
  return true;
}
