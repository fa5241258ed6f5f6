// The About box, built from template 100.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLineEdit>
#include <map>

namespace wqj5 {

class QtAboutDialog : public QDialog {
 public:
  explicit QtAboutDialog(const QIcon& icon, QWidget* parent = nullptr);
  // Builds the controls and shows the box modally; returns how it ended.
  int RunUntilClosed();
  // Builds the controls, without showing the box.
  void Create();

  QLineEdit* titleEdit() const { return titleEdit_; }

 private:
  QIcon icon_;
  bool created_ = false;
  std::map<int, QWidget*> controls_;
  QLineEdit* titleEdit_ = nullptr;
};

}  // namespace wqj5
