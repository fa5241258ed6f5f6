// The event bridge on Qt: the window's thread is woken by a queued call of Drain.
#pragma once

#include <QObject>

#include "app/window/event_bridge.h"

namespace wqj5 {

class QtEventBridge : public QObject, public OperationObserver {
  Q_OBJECT

 public:
  // Lives on the window's thread; `window` shows the events there.
  explicit QtEventBridge(OperationObserver& window);

  // The window is closing: no call reaches it any more. On the window's thread.
  void Close() { bridge_.Close(); }

  void OnEvent(const OperationEvent& event) override { bridge_.OnEvent(event); }

 private slots:
  void Drain() { bridge_.Drain(); }

 private:
  EventBridge bridge_;
};

}  // namespace wqj5
