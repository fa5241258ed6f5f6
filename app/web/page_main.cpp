// The page's program: the window as a web page on the browser's Web MIDI, or, for the demo page,
// on an in-process bus with an emulated WQJ-5. The page's script calls in here; main() only
// leaves the program running for it.
#include <emscripten/emscripten.h>

#include <memory>
#include <string>

#include "app/shared/discovery.h"
#include "app/web/page_window.h"
#include "app/window/demo_script.h"
#include "app/window/dialog_templates.h"
#include "platform/virtual_midi_bus.h"
#include "platform/web_midi_transport.h"

namespace {

// The folder the page puts the firmware images the user chose in (the browser's memory).
constexpr char kFirmwareFolder[] = "/firmware";

struct Page {
  std::unique_ptr<wqj5::platform::MidiTransport> service;
  std::unique_ptr<wqj5::emulator::DeviceEmulator> demoDevice;
  std::unique_ptr<wqj5::PageWindow> window;
};
Page& ThePage() {
  static Page page;
  return page;
}

// A JSON string's body: the template texts hold no quotes or control characters but "\n".
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// `caption` stands for the template's own where it has none (the main window's is the program's
// name).
std::string TemplateJson(const wqj5::DialogTemplate& t, std::string_view caption) {
  std::string json = "{\"id\": " + std::to_string(t.id) + ", \"caption\": \"" +
                     Escaped(t.caption.empty() ? caption : t.caption) +
                     "\", \"width\": " + std::to_string(t.width) +
                     ", \"height\": " + std::to_string(t.height) + ", \"controls\": [";
  bool first = true;
  for (const wqj5::ControlTemplate& c : t.controls) {
    json += first ? "" : ", ";
    first = false;
    json += "{\"id\": " + std::to_string(c.id) +
            ", \"kind\": " + std::to_string(static_cast<int>(c.kind)) + ", \"text\": \"" +
            Escaped(c.text) + "\", \"x\": " + std::to_string(c.x) +
            ", \"y\": " + std::to_string(c.y) + ", \"width\": " + std::to_string(c.width) +
            ", \"height\": " + std::to_string(c.height) +
            ", \"style\": " + std::to_string(c.style) + "}";
  }
  return json + "]}";
}

}  // namespace

extern "C" {

// Template 103 (0) or 100 (1) as JSON, for the page to draw.
EMSCRIPTEN_KEEPALIVE const char* wqj5_page_template(int about) {
  static const std::string main = TemplateJson(wqj5::MainDialogTemplate(), wqj5::InstanceName(1));
  static const std::string box = TemplateJson(wqj5::AboutDialogTemplate(), "");
  return about != 0 ? box.c_str() : main.c_str();
}

// Builds the window once the page shows its controls: on Web MIDI (access granted already), or
// for the demo page on a bus with an emulated unit, to which the stand-in images may be written.
EMSCRIPTEN_KEEPALIVE void wqj5_page_open(int demo) {
  Page& page = ThePage();
  if (page.window) return;
  if (demo != 0) {
    auto bus = std::make_unique<wqj5::platform::VirtualMidiBus>();
    wqj5::AddDemoSystemPorts(*bus);
    page.demoDevice = wqj5::PlugInDemoDevice(*bus, 1);
    page.service = std::move(bus);
    page.window = std::make_unique<wqj5::PageWindow>(*page.service,
                                                     wqj5::FirmwareSource().AllowStandIns(true));
  } else {
    page.service = std::make_unique<wqj5::platform::WebMidiTransport>();
    page.window = std::make_unique<wqj5::PageWindow>(*page.service,
                                                     wqj5::FirmwareSource::Folder(kFirmwareFolder));
  }
  page.window->Open();
}

EMSCRIPTEN_KEEPALIVE void wqj5_page_click(int id) {
  if (ThePage().window) ThePage().window->Click(id);
}

EMSCRIPTEN_KEEPALIVE void wqj5_page_select(int id, int index) {
  if (ThePage().window) ThePage().window->Select(id, index);
}

// Whether the device's flash is being changed: closing the tab then asks first.
EMSCRIPTEN_KEEPALIVE int wqj5_page_flash_changing() {
  return ThePage().window && ThePage().window->FlashBeingChanged() ? 1 : 0;
}

}  // extern "C"

int main() { return 0; }
