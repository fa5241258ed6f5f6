/*
 * Gives its bridge a callback that queues Drain on this object's thread.
 */
#include "app/qt/ui_bridge.h"

#include <QMetaObject>

namespace wqj5 {

UiBridge::UiBridge(OperationObserver& window)
    : bridge_(window, [this] { QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection); }) {}

}  // namespace wqj5
