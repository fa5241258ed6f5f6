// The page's program: the window as a web page on the browser's Web MIDI, or, for the demo page,
// on an in-process bus with an emulated WQJ-5. The page's script calls in here; main() only
// leaves the program running for it.
#include <emscripten/emscripten.h>

#include <emscripten/threading.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "app/shared/discovery.h"
#include "app/shared/unit_by_identity.h"
#include "app/web/page_window.h"
#include "app/window/demo_script.h"
#include "app/window/dialog_templates.h"
#include "platform/virtual_midi_bus.h"
#include "platform/web_midi_transport.h"

namespace {

// The folder the page puts the firmware images the user chose in (the browser's memory).
constexpr char kFirmwareFolder[] = "/firmware";
constexpr char kChooseHint[] =
    "Choose the maker's firmware images 142.bin, 143.bin, 144.bin, 145.bin, 147.bin and 148.bin "
    "below this window: the files, or their folder.";

struct Page {
  std::unique_ptr<wqj5::platform::MidiTransport> service;
  // On Web MIDI: the unit under names the patterns do not know, found by its identity.
  std::unique_ptr<wqj5::UnitByIdentity> byIdentity;
  std::thread asking;
  std::atomic<bool> askingDone{true};
  std::unique_ptr<wqj5::emulator::DeviceEmulator> demoDevice;
  std::unique_ptr<wqj5::PageWindow> window;
};
Page& ThePage() {
  static Page page;
  return page;
}

// On the page's thread, once a candidate pair has answered as the unit: discovery again, as
// Rescan Device does, unless an operation has begun meanwhile.
void FoundByIdentity() {
  Page& page = ThePage();
  if (page.window && !page.window->OperationRunning()) page.window->OnRescanDevice();
}

// When discovery found no unit but ports carry the unit's name, asks them who they are, on a
// thread of its own (a silent pair costs the identity step's waits); one asking at a time.
void AskCandidates() {
  Page& page = ThePage();
  if (!page.byIdentity || page.byIdentity->CandidatePairs().empty()) return;
  if (page.asking.joinable()) {
    if (!page.askingDone) return;
    page.asking.join();
  }
  page.askingDone = false;
  page.asking = std::thread([&page] {
    if (page.byIdentity->AskCandidates())
      emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_V, &FoundByIdentity);
    page.askingDone = true;
  });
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
    page.byIdentity =
        std::make_unique<wqj5::UnitByIdentity>(*page.service, &wqj5::platform::WebMidiManufacturer);
    page.window = std::make_unique<wqj5::PageWindow>(
        *page.byIdentity,
        wqj5::FirmwareSource::Folder(kFirmwareFolder).SetInstallHint(kChooseHint));
  }
  page.window->Open();
  AskCandidates();
}

EMSCRIPTEN_KEEPALIVE void wqj5_page_click(int id) {
  if (!ThePage().window) return;
  ThePage().window->Click(id);
  if (id == wqj5::IDC_RESCAN) AskCandidates();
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
