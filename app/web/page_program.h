// What the page's program holds, and the one thing its two builds do differently: the MIDI
// service behind the window. The page on Web MIDI (page_web_midi.cpp) and the demo page with an
// emulated unit inside (page_demo.cpp) are two programs, so that the page a user downloads
// carries no stand-in images.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/shared/records/program_records.h"
#include "app/web/page_window.h"
#include "platform/files/trace_log.h"
#include "platform/midi/midi_transport.h"
#include "platform/midi/tracing/tracing_transport.h"

namespace wqj5 {

// Taken down in the reverse order: the window, the layer on the service, the demo's unit, the
// service's trace, the service, the trace and the records.
struct PageProgram {
  std::unique_ptr<ProgramRecords> records;  // the history in the browser, the traces in memory
  std::unique_ptr<platform::TraceLog> trace;
  std::unique_ptr<platform::MidiTransport> base;  // Web MIDI, or the demo's bus
  std::unique_ptr<platform::TracingTransport> traced;
  std::shared_ptr<void> device;                    // the demo's emulated unit on that bus
  std::unique_ptr<platform::MidiTransport> layer;  // what the window talks through, when not `base`
  std::unique_ptr<PageWindow> window;
  // Called after the window has looked for the unit: when it opens and on Rescan Device.
  std::function<void()> afterDiscovery;
};

// Builds the service and the window, on the page's thread, once the page shows its controls.
void OpenPageProgram(PageProgram& page);

// The page's records (its history under `historyKey` in the browser's storage, its last traces
// in memory for the tab's life) and `page.base` traced into them: the service the window is to
// talk through. Once `page.base` is set.
platform::MidiTransport& KeepPageRecords(PageProgram& page, const std::string& historyKey);

}  // namespace wqj5
