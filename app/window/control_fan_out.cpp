#include "app/window/control_fan_out.h"

namespace wqj5 {

void ControlFanOut::EnableControl(int id, bool enable) {
  drawn_.EnableControl(id, enable);
  for (WindowControls* o : observers_) o->EnableControl(id, enable);
}

void ControlFanOut::SetControlText(int id, const std::string& text) {
  drawn_.SetControlText(id, text);
  for (WindowControls* o : observers_) o->SetControlText(id, text);
}

void ControlFanOut::SetProgressRange(int lower, int upper) {
  drawn_.SetProgressRange(lower, upper);
  for (WindowControls* o : observers_) o->SetProgressRange(lower, upper);
}

void ControlFanOut::SetProgressPosition(int position) {
  drawn_.SetProgressPosition(position);
  for (WindowControls* o : observers_) o->SetProgressPosition(position);
}

void ControlFanOut::ShowMessageBox(const std::string& text, const std::string& title,
                                   BoxIcon icon) {
  for (WindowControls* o : observers_) o->ShowMessageBox(text, title, icon);
  if (boxHandler_) {
    boxHandler_(text, title, icon);
    return;
  }
  drawn_.ShowMessageBox(text, title, icon);
}

void ControlFanOut::SetFlashBeingChanged(bool changing) {
  span_.Set(changing);
  drawn_.SetFlashBeingChanged(changing);
  for (WindowControls* o : observers_) o->SetFlashBeingChanged(changing);
}

}  // namespace wqj5
