/*
 * Registers a single event type for all skin messages on first use and delivers skin messages
 * synchronously through the application object.
 */
#include "skin/skin_messages.h"

#include <QCoreApplication>

QEvent::Type TSeSkinMessage::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool SendSkinMessage(QObject* receiver, TSeSkinMessage* message) {
  if (receiver == nullptr || QCoreApplication::instance() == nullptr) return false;
  QCoreApplication::sendEvent(receiver, message);
  return true;
}
