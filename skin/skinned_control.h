#pragma once

// The skinned-control contract, as a base that a skinned control (or the skinned form
// component) inherits beside its Qt base:
//
//   class TSeSkinButton : public TSeCustomButton, public TSeSkinnedControl {
//    public:
//     TSeSkinButton(QWidget* parent) : TSeCustomButton(parent), TSeSkinnedControl(this, "Button") {}
//     bool event(QEvent* e) override {
//       return HandleSkinMessage(e) || TSeCustomButton::event(e);
//     }
//     void paintEvent(QPaintEvent* e) override {
//       if (!IsSkinned()) return TSeCustomButton::paintEvent(e);   // built-in drawing
//       QPainter p(this);
//       TSeSkinObject* face = SkinCopy()->FindObjectByName("Face");
//       if (face == nullptr) face = SkinCopy();
//       face->SetState(state);
//       face->SetBounds({0, 0, width(), height()});
//       face->Paint(p);
//     }
//   };
//
// SetSkinEngine makes a private deep copy of the engine's top-level object named
// SkinObject (ignoring case) and binds it to the control; the copy is dropped when the
// engine announces a change (kSeSkinChanging) or is destroyed, and remade on
// kSeSkinChanged. kSeObjectChanged repaints. Messages for other engines are ignored.
//
// Threads: the user-interface thread. The control widget must outlive this base.

#include <QPointer>
#include <memory>
#include <string>

#include "skin/skin_engine.h"

class QEvent;
class QWidget;

class TSeSkinnedControl {
 public:
  // control: the widget the copy is bound to (for a form component: its window).
  // default_object: the default SkinObject ("Button", "Form" ...).
  TSeSkinnedControl(QWidget* control, std::string default_object);
  virtual ~TSeSkinnedControl();
  TSeSkinnedControl(const TSeSkinnedControl&) = delete;
  TSeSkinnedControl& operator=(const TSeSkinnedControl&) = delete;

  TSeSkinEngine* SkinEngine() const { return engine_.data(); }
  // Stores engine and rebuilds the private copy (none when the engine has no usable
  // skin or no such object), then repaints. Null unbinds.
  void SetSkinEngine(TSeSkinEngine* engine);

  const std::string& SkinObject() const { return object_name_; }
  // Stores the name and rebinds to the current engine.
  void SetSkinObject(const std::string& name);

  // The private copy, or null. Owned by this base; valid until the next skin change.
  TSeSkinObject* SkinCopy() const { return copy_.get(); }

  // Neither loading nor destroying, the engine's source is there, not busy and holds
  // objects, the object exists and the copy is there: paint through SkinCopy().
  bool IsSkinned() const;

  // Handles the skin messages; call first from the widget's event(). True when the
  // event was a skin message (then it is consumed).
  bool HandleSkinMessage(QEvent* event);

  // Set by the owner while it is being loaded or destroyed.
  bool Loading = false;
  bool Destroying = false;

 protected:
  // The top-level object the copy is made from; null for none. The form overrides
  // this to fall back to the skin's form object.
  virtual TSeSkinObject* ChooseSkinObject(const TSeSkinSource& source) const;
  // Called after a new copy has been bound (fonts, colours of the window ...).
  virtual void SkinBound() {}
  // Repaint after a binding or an object change; default: the control's update().
  virtual void RepaintSkin();
  // Whether the copy is kept (unused) when the engine is destroyed; the form keeps it.
  virtual bool KeepCopyWhenEngineDestroyed() const { return false; }

  QWidget* SkinControl() const { return control_; }
  void ReleaseSkinCopy() { copy_.reset(); }

 private:
  static bool Usable(const TSeSkinEngine* engine);

  QWidget* control_;
  QPointer<TSeSkinEngine> engine_;
  std::string object_name_;
  std::unique_ptr<TSeSkinObject> copy_;
  QMetaObject::Connection engine_gone_;
};
