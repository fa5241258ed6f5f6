// A main window for tests: keeps the controls' state and records every call in order, and
// records the operations' events as the trace words them (DescribeInWords; not the changes of
// the controls, which the log has, nor refusals, which show as boxes).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/shared/text/operation_words.h"
#include "app/window/updater_window.h"
#include "engine/update_controller.h"

namespace wqj5::testing_support {

class FakeWindow : public WindowControls, public OperationObserver {
 public:
  struct Box {
    std::string text;
    std::string title;
    BoxIcon icon;
  };

  FakeWindow() {
    for (int id : {IDC_EXECUTE, IDC_EXIT, IDC_IN_PORT_LIST, IDC_OUT_PORT_LIST, IDC_RESCAN,
                   IDC_VERSION_CHECK})
      enabled_[id] = true;
  }

  // The ports the lists' selections name: their keys and the names the lists show.
  void SetSelections(std::string inName, std::string outName, std::string inKey,
                     std::string outKey) {
    std::lock_guard lock(mutex_);
    ports_ = {std::move(inKey), std::move(inName), std::move(outKey), std::move(outName)};
  }
  PortChoice ports() const {
    std::lock_guard lock(mutex_);
    return ports_;
  }
  // Called first by EnableControl, outside the window's lock.
  std::function<void(int, bool)> onEnable;

  void EnableControl(int id, bool enable) override {
    if (onEnable) onEnable(id, enable);
    std::lock_guard lock(mutex_);
    enabled_[id] = enable;
    log_.push_back("enable " + std::to_string(id) + (enable ? " on" : " off"));
  }
  void SetControlText(int id, const std::string& text) override {
    std::lock_guard lock(mutex_);
    texts_[id] = text;
    log_.push_back("text " + std::to_string(id) + " " + text);
  }
  // Called first by SetFlashBeingChanged, outside the window's lock.
  std::function<void(bool)> onFlash;

  void SetFlashBeingChanged(bool changing) override {
    if (onFlash) onFlash(changing);
    std::lock_guard lock(mutex_);
    log_.push_back(changing ? "flash changing" : "flash unchanged");
  }
  void SetProgressRange(int lower, int upper) override {
    std::lock_guard lock(mutex_);
    range_ = {lower, upper};
    log_.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
  }
  void SetProgressPosition(int position) override {
    std::lock_guard lock(mutex_);
    position_ = position;
    log_.push_back("position " + std::to_string(position));
  }
  void OnEvent(const OperationEvent& event) override {
    const auto* ended = std::get_if<OperationEnded>(&event);
    if (!std::holds_alternative<Busy>(event) &&
        !(ended && ended->kind == OperationEnded::Kind::kRefused)) {
      std::lock_guard lock(mutex_);
      events_.push_back(DescribeInWords(event));
      if (ended) {
        outcome_ = DescribeInWords(*ended);
        versions_ = ended->versions;
      }
    }
    renderer_.OnEvent(event);
  }
  void ShowMessageBox(const std::string& text, const std::string& title, BoxIcon icon) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back({text, title, icon});
    log_.push_back("box " + title + ": " + text);
  }

  bool enabled(int id) const {
    std::lock_guard lock(mutex_);
    const auto it = enabled_.find(id);
    return it != enabled_.end() && it->second;
  }
  std::string text(int id) const {
    std::lock_guard lock(mutex_);
    const auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
  }
  int position() const {
    std::lock_guard lock(mutex_);
    return position_;
  }
  std::pair<int, int> range() const {
    std::lock_guard lock(mutex_);
    return range_;
  }
  std::vector<Box> boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // The lines of the last version report.
  std::vector<VersionRow> versions() const {
    std::lock_guard lock(mutex_);
    return versions_;
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // How the last operation ended ("updated", "failed <text>", "report <text>"); empty until
  // one has.
  std::string outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
  }

 private:
  WindowEventRenderer renderer_{*this};
  mutable std::mutex mutex_;
  PortChoice ports_;
  std::map<int, bool> enabled_;
  std::map<int, std::string> texts_;
  std::pair<int, int> range_{0, 100};
  int position_ = 0;
  std::vector<Box> boxes_;
  std::vector<std::string> log_;
  std::vector<std::string> events_;
  std::string outcome_;
  std::vector<VersionRow> versions_;
};

}  // namespace wqj5::testing_support
