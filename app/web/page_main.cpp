// The page's program: the window as a web page, on the service its build puts behind it (the
// browser's Web MIDI, or for the demo page an emulated WQJ-5). The page's script calls in here;
// main() only leaves the program running for it.
#include <emscripten/emscripten.h>

#include <string>
#include <vector>

#include "app/shared/text/json_writer.h"
#include "app/shared/units/discovery.h"
#include "app/shared/version.h"
#include "app/web/browser_history.h"
#include "app/web/page_program.h"
#include "app/window/dialog_templates.h"
#include "engine/firmware_catalog.h"
#include "protocol/messages.h"

namespace {

wqj5::PageProgram& ThePage() {
  static wqj5::PageProgram page;
  return page;
}

// `caption` stands for the template's own where it has none (the main window's is the program's
// name).
std::string TemplateJson(const wqj5::DialogTemplate& t, std::string_view caption) {
  std::vector<std::string> controls;
  controls.reserve(t.controls.size());
  for (const wqj5::ControlTemplate& c : t.controls)
    controls.push_back(wqj5::JsonObject()
                           .Number("id", c.id)
                           .Number("kind", static_cast<int>(c.kind))
                           .Text("text", std::string(c.text))
                           .Number("x", c.x)
                           .Number("y", c.y)
                           .Number("width", c.width)
                           .Number("height", c.height)
                           .Number("style", c.style)
                           .str());
  return wqj5::JsonObject()
      .Number("id", t.id)
      .Text("caption", std::string(t.caption.empty() ? caption : t.caption))
      .Number("width", t.width)
      .Number("height", t.height)
      .Raw("controls", wqj5::JsonArray(controls))
      .str();
}

}  // namespace

namespace wqj5 {

platform::MidiTransport& KeepPageRecords(PageProgram& page, const std::string& historyKey) {
  page.records =
      std::make_unique<ProgramRecords>(std::make_unique<BrowserHistoryStore>(historyKey), "",
                                       std::string("wqj5-page ") + kProductVersion, "");
  page.trace = platform::TraceLog::WithoutFile();
  page.trace->SetRing(&page.records->ring());
  page.records->ring().SetHeader(std::string("wqj5-page ") + kProductVersion);
  page.traced =
      std::make_unique<platform::TracingTransport>(*page.base, *page.trace, DescribeMessage);
  return *page.traced;
}

}  // namespace wqj5

extern "C" {

// Template 103 (0) or 100 (1) as JSON, for the page to draw.
EMSCRIPTEN_KEEPALIVE const char* wqj5_page_template(int about) {
  static const std::string main = TemplateJson(wqj5::MainDialogTemplate(), wqj5::InstanceName(1));
  static const std::string box = TemplateJson(wqj5::AboutDialogTemplate(), "");
  return about != 0 ? box.c_str() : main.c_str();
}

// Builds the window once the page shows its controls (on Web MIDI, access granted already).
EMSCRIPTEN_KEEPALIVE void wqj5_page_open() {
  wqj5::PageProgram& page = ThePage();
  if (page.window) return;
  wqj5::OpenPageProgram(page);
  page.window->SetTrace(page.trace.get());
  if (page.records)
    page.window->KeepRecords(
        *page.records,
        {[] { return std::string("  Web MIDI (the browser's)\n"); },
         [] {
           return std::string(
               "  the browser's Web MIDI; a page cannot see the system's MIDI stack beneath it\n");
         }});
  page.window->Open();
  if (page.afterDiscovery) page.afterDiscovery();
}

EMSCRIPTEN_KEEPALIVE void wqj5_page_click(int id) {
  wqj5::PageProgram& page = ThePage();
  if (!page.window) return;
  page.window->Click(id);
  if (id == wqj5::IDC_RESCAN && page.afterDiscovery) page.afterDiscovery();
}

// The name of the lock the page's script takes across the origin's tabs before an operation.
EMSCRIPTEN_KEEPALIVE const char* wqj5_page_unit_lock() {
  static std::string name;
  name = ThePage().window ? ThePage().window->UnitLock() : std::string();
  return name.c_str();
}

// The size of the firmware image `id` (142 for 142.bin), or 0 where the updater has no such image.
EMSCRIPTEN_KEEPALIVE int wqj5_page_image_size(int id) {
  for (const wqj5::ImageSpec& image : wqj5::kImageSpecs)
    if (image.resourceId == static_cast<uint32_t>(id)) return static_cast<int>(image.size);
  return 0;
}

EMSCRIPTEN_KEEPALIVE void wqj5_page_select(int id, int index) {
  if (ThePage().window) ThePage().window->Select(id, index);
}

// Whether the device's flash is being changed: closing the tab then asks first.
EMSCRIPTEN_KEEPALIVE int wqj5_page_flash_changing() {
  return ThePage().window && ThePage().window->FlashBeingChanged() ? 1 : 0;
}

// The report for support, for the page's "Download report" link.
EMSCRIPTEN_KEEPALIVE const char* wqj5_page_report() {
  static std::string report;
  wqj5::PageProgram& page = ThePage();
  report = page.window ? page.window->ReportText() : std::string();
  return report.c_str();
}

// The name the report is downloaded under.
EMSCRIPTEN_KEEPALIVE const char* wqj5_page_report_name() {
  static std::string name;
  name = wqj5::SuggestedReportName();
  return name.c_str();
}

}  // extern "C"

int main() { return 0; }
