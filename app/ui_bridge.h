// The engine's window, reached from worker threads: every call is carried out on the window's
// thread and returns when it is done (a message box when it is dismissed). Once the window
// closes, calls return at once without reaching it, and a waiting caller is released.
//
// Calls pass through a queue under the bridge's own lock; the window's thread is only told to
// look at the queue. So every hand-off between the threads goes through that lock.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "engine/updater_window.h"

namespace wqj5 {

class UiBridge : public QObject, public UpdaterWindow {
  Q_OBJECT

 public:
  // Lives on the window's thread; `window` is the implementation called there.
  explicit UiBridge(UpdaterWindow& window);
  ~UiBridge() override;

  // The window is closing: no call reaches it any more. On the window's thread.
  void Close();

  int PortListSelection(int listId) override;
  std::string PortListText(int listId) override;
  std::string PortListKey(int listId) override;
  void EnableControl(int id, bool enable) override;
  void SetControlText(int id, const std::string& text) override;
  void SetProgressRange(int lower, int upper) override;
  void SetProgressPosition(int position) override;
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override;
  void SetFlashBeingChanged(bool changing) override;

 private slots:
  // Runs the queued calls, on the window's thread.
  void Drain();

 private:
  struct Call {
    uint64_t ticket;
    std::function<void()> run;
  };
  void Run(std::function<void()> call);

  UpdaterWindow& window_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Call> queue_;
  uint64_t nextTicket_ = 1;
  uint64_t finished_ = 0;  // every ticket up to this one has run (or was dropped)
  bool closed_ = false;
};

}  // namespace wqj5
