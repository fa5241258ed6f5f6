// The driver's units, made from the environment when it loads (see entry_points.cpp).
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/winmm_driver/unit.h"

namespace winewqj5 {

class Driver {
 public:
  Driver() {
    if (const std::string cables = Variable("WQJ5_DRIVER_CABLES"); !cables.empty()) {
      const int count = std::clamp(std::atoi(cables.c_str()), 1, 20);
      for (int n = 1; n <= count; ++n) {
        const wqj5::platform::DevicePortNames names = wqj5::platform::DevicePortNamesOfCopy(n);
        units_.push_back(std::make_unique<Unit>(n, names.listedFromHost(), names.cableIn));
        units_.push_back(std::make_unique<Unit>(n, names.cableOut, names.listedToHost()));
      }
      // Unit n's cables are pulled as its ports would be: its output cable leaves the lists.
      ForEachEntry("WQJ5_DRIVER_PULL", [this](int n, const std::string& sends) {
        if (n >= 1 && n <= static_cast<int>(units_.size()) / 2)
          units_[static_cast<size_t>(2 * n - 2)]->PullAfter(std::atoi(sends.c_str()));
      });
      return;
    }
    int count = 1;
    if (const std::string units = Variable("WQJ5_DRIVER_UNITS"); !units.empty())
      count = std::clamp(std::atoi(units.c_str()), 1, 20);
    // A unit named in WQJ5_DRIVER_NAMES ("UNIT:IN,OUT") has ports named its own way.
    std::map<int, std::pair<std::string, std::string>> named;
    ForEachEntry("WQJ5_DRIVER_NAMES", [&named](int n, const std::string& names) {
      const size_t comma = names.find(',');
      if (comma != std::string::npos) named[n] = {names.substr(0, comma), names.substr(comma + 1)};
    });
    for (int n = 1; n <= count; ++n) {
      const auto own = named.find(n);
      units_.push_back(own == named.end() ? std::make_unique<Unit>(n)
                                          : std::make_unique<Unit>(n, own->second.first,
                                                                   own->second.second, true));
    }
    if (const std::string piece = Variable("WQJ5_DRIVER_PIECE"); !piece.empty())
      for (auto& unit : units_) unit->SetPiece(static_cast<size_t>(std::atoi(piece.c_str())));
    if (const std::string limit = Variable("WQJ5_DRIVER_LONG_LIMIT"); !limit.empty())
      for (auto& unit : units_) unit->SetLongLimit(static_cast<size_t>(std::atoi(limit.c_str())));
    if (Variable("WQJ5_DRIVER_PACK") == "1")
      for (auto& unit : units_) unit->SetPacked(true);
    ForEachOfUnit("WQJ5_DRIVER_HELD", [](Unit& unit, const std::string& which) {
      if (which == "in" || which == "out") unit.HoldElsewhere(which[0] == 'i' ? 'i' : 'o');
    });
    ForEachOfUnit("WQJ5_DRIVER_BOUNCE", [](Unit& unit, const std::string& rest) {
      const size_t colon = rest.find(':');
      if (colon == std::string::npos) return;
      unit.BounceAfter(std::atoi(rest.substr(0, colon).c_str()),
                       std::chrono::milliseconds(std::atoi(rest.substr(colon + 1).c_str())));
    });
    ForEachOfUnit("WQJ5_DRIVER_FAULTS", [](Unit& unit, const std::string& text) {
      if (const auto fault = wqj5::emulator::ParseFaultSpec(text)) unit.AddFault(*fault);
    });
    ForEachOfUnit("WQJ5_DRIVER_PULL", [](Unit& unit, const std::string& sends) {
      unit.PullAfter(std::atoi(sends.c_str()));
    });
    ForEachOfUnit("WQJ5_DRIVER_FLASH",
                  [](Unit& unit, const std::string& path) { unit.KeepFlashIn(path); });
  }

  // The ports present now, in order; a removed unit's ports are left out, as an unplugged
  // device's are.
  std::vector<Unit*> Present() {
    std::vector<Unit*> present;
    for (auto& unit : units_)
      if (unit->present()) present.push_back(unit.get());
    return present;
  }
  Unit* At(UINT id) {
    const auto present = Present();
    return id < present.size() ? present[id] : nullptr;
  }
  Unit* Number(int n) {
    return n >= 1 && n <= static_cast<int>(units_.size()) ? units_[static_cast<size_t>(n - 1)].get()
                                                          : nullptr;
  }

 private:
  // Each "UNIT:REST" of the variable `name` (separated by ';'), given to `apply` with its unit.
  void ForEachOfUnit(const char* name,
                     const std::function<void(Unit&, const std::string&)>& apply) {
    ForEachEntry(name, [&](int n, const std::string& rest) {
      if (Unit* unit = Number(n)) apply(*unit, rest);
    });
  }
  // Each "N:REST" of the variable `name` (separated by ';'), given to `apply`.
  static void ForEachEntry(const char* name,
                           const std::function<void(int, const std::string&)>& apply) {
    const std::string entries = Variable(name);
    size_t at = 0;
    while (at < entries.size()) {
      const size_t end = std::min(entries.find(';', at), entries.size());
      const std::string one = entries.substr(at, end - at);
      at = end + 1;
      const size_t colon = one.find(':');
      if (colon == std::string::npos) continue;
      apply(std::atoi(one.substr(0, colon).c_str()), one.substr(colon + 1));
    }
  }

  std::vector<std::unique_ptr<Unit>> units_;
};

// Never destroyed: when the process ends, its other threads are gone before a static object's
// destructor could join them.
inline Driver& TheDriver() {
  static Driver* const driver = new Driver;
  return *driver;
}

}  // namespace winewqj5
