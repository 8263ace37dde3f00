#pragma once

// The skin library's window messages, delivered to widgets (and other QObjects) as
// one QEvent type carrying the message number and its two arguments.

#include <QEvent>

class QObject;

constexpr int kSeSkinChanged = 1702;   // wParam = lParam = the engine: re-bind
constexpr int kSeSkinChanging = 1703;  // wParam = lParam = the engine: drop copies
constexpr int kSeObjectChanged = 2121; // lParam = the skin object: repaint
constexpr int kSeFormQuery = 2122;     // answer: the window's skinned-form component

class TSeSkinMessage : public QEvent {
 public:
  TSeSkinMessage(int message, void* wparam, void* lparam)
      : QEvent(EventType()), Message(message), WParam(wparam), LParam(lparam) {}
  // The registered event type of every skin message.
  static QEvent::Type EventType();

  int Message;
  void* WParam;
  void* LParam;
  QObject* Result = nullptr;  // set by the receiver of kSeFormQuery
};

// Sends message synchronously to receiver; false without an application object.
bool SendSkinMessage(QObject* receiver, TSeSkinMessage* message);
