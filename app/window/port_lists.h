// The window's two port lists as discovery filled them: each entry's name and the key of the
// port it names, so that the entry selected opens the port discovery listed.
#pragma once

#include <string>
#include <vector>

#include "app/window/dialog_templates.h"
#include "engine/update_controller.h"

namespace wqj5 {

class PortLists {
 public:
  void Fill(int id, std::vector<std::string> names, std::vector<std::string> keys);
  // The ports the entries `inIndex` and `outIndex` name (-1: none selected).
  PortChoice Chosen(int inIndex, int outIndex) const;

 private:
  struct List {
    std::vector<std::string> names;
    std::vector<std::string> keys;
  };
  List& list(int id) { return id == IDC_IN_PORT_LIST ? in_ : out_; }
  const List& list(int id) const { return id == IDC_IN_PORT_LIST ? in_ : out_; }

  List in_;
  List out_;
};

}  // namespace wqj5
