// The demo: an emulated WQJ-5 on an in-process MIDI bus behind the updater's window, and the
// buttons the demo presses itself when nobody is at the window, as a user must press them.
#pragma once

#include <memory>
#include <string>

#include "emulator/device_emulator.h"
#include "platform/midi/loopback/virtual_midi_bus.h"

namespace wqj5 {

// Adds the bus's other ports, which a system without the device has.
void AddDemoSystemPorts(platform::VirtualMidiBus& bus);

// The emulated device, named for copy `copy` of the program, so that each copy finds its own
// whichever number it gets, at a USB MIDI link speed.
std::unique_ptr<emulator::DeviceEmulator> PlugInDemoDevice(platform::VirtualMidiBus& bus, int copy);

// Presses Execute; once the update has ended, Rescan Device (after a success Version Check is
// enabled only by a rescan) and Version Check; then closes the window. Each step is taken from a
// timer of the window's, one at a time, never while an operation runs.
class DemoScript {
 public:
  // The window, as the script sees and presses it.
  class Window {
   public:
    virtual ~Window() = default;
    virtual bool OperationRunning() const = 0;
    virtual bool Enabled(int id) const = 0;
    // Clicks the button as a user does: a disabled button does nothing.
    virtual void Click(int id) = 0;
    virtual std::string Text(int id) const = 0;
    virtual void Close() = 0;
  };

  // Takes the next step unless an operation runs; false once the window is closed.
  bool Step(Window& window);
  // Whether the update ended with its success text.
  bool updated() const { return updated_; }

 private:
  void Press(Window& window, int id, const char* name);

  int step_ = 0;
  bool updated_ = false;
};

}  // namespace wqj5
