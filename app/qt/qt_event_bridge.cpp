/*
 * Wakes the window's thread by queuing Drain whenever the wrapped bridge asks.
 */
#include "app/qt/qt_event_bridge.h"

#include <QMetaObject>

namespace wqj5 {

QtEventBridge::QtEventBridge(OperationObserver& window)
    : bridge_(window, [this] { QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection); }) {}

}  // namespace wqj5
