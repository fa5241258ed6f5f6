/*
 * Stores each list's names and keys side by side and turns two selected indexes back into ports.
 */
#include "app/window/port_lists.h"

namespace wqj5 {

void PortLists::Fill(int id, std::vector<std::string> names, std::vector<std::string> keys) {
  list(id) = {std::move(names), std::move(keys)};
}

PortChoice PortLists::Chosen(int inIndex, int outIndex) const {
  PortChoice choice;
  const auto chosen = [this](int id, int index, std::string& key, std::string& name) {
    const List& entries = list(id);
    // The index is checked against keys alone, so Fill needs as many names as keys; with -1 that
    // side of the choice stays as constructed.
    if (index < 0 || static_cast<size_t>(index) >= entries.keys.size()) return;
    key = entries.keys[static_cast<size_t>(index)];
    name = entries.names[static_cast<size_t>(index)];
  };
  chosen(IDC_IN_PORT_LIST, inIndex, choice.inKey, choice.inName);
  chosen(IDC_OUT_PORT_LIST, outIndex, choice.outKey, choice.outName);
  return choice;
}

}  // namespace wqj5
