// The page's service: the browser's Web MIDI (access granted already), with the unit found under
// names the patterns do not know by its answer to the identity request. The firmware images are
// those the user chose on the page, which its script puts in the program's folder /firmware.
#include <emscripten/threading.h>

#include <atomic>
#include <thread>

#include "app/shared/unit_by_identity.h"
#include "app/web/page_program.h"
#include "platform/midi/web/web_midi_transport.h"

namespace wqj5 {
namespace {

constexpr char kFirmwareFolder[] = "/firmware";
constexpr char kChooseHint[] =
    "Choose the maker's firmware images 142.bin, 143.bin, 144.bin, 145.bin, 147.bin and 148.bin "
    "below this window: the files, or their folder.";

// Asks ports that carry the unit's name who they are, on a thread of its own (a silent pair
// costs the identity step's waits), one asking at a time; lives as long as the page.
struct Asking {
  UnitByIdentity* byIdentity = nullptr;
  PageWindow* window = nullptr;
  std::thread thread;
  std::atomic<bool> done{true};
};
Asking& TheAsking() {
  static Asking asking;
  return asking;
}

// On the page's thread, once a candidate pair has answered as the unit: discovery again, as
// Rescan Device does, unless an operation has begun meanwhile.
void FoundByIdentity() {
  Asking& asking = TheAsking();
  if (!asking.window->OperationRunning()) asking.window->OnRescanDevice();
}

void AskCandidates() {
  Asking& asking = TheAsking();
  if (asking.byIdentity->CandidatePairs().empty()) return;
  if (asking.thread.joinable()) {
    if (!asking.done) return;
    asking.thread.join();
  }
  asking.done = false;
  asking.thread = std::thread([&asking] {
    if (asking.byIdentity->AskCandidates())
      emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_V, &FoundByIdentity);
    asking.done = true;
  });
}

}  // namespace

void OpenPageProgram(PageProgram& page) {
  page.base = std::make_unique<platform::WebMidiTransport>();
  auto byIdentity = std::make_unique<UnitByIdentity>(*page.base, &platform::WebMidiManufacturer);
  page.window = std::make_unique<PageWindow>(
      *byIdentity, FirmwareSource::Folder(kFirmwareFolder).SetInstallHint(kChooseHint),
      MarkerSpace::kUpdater);
  TheAsking().byIdentity = byIdentity.get();
  TheAsking().window = page.window.get();
  page.layer = std::move(byIdentity);
  page.afterDiscovery = &AskCandidates;
}

}  // namespace wqj5
