// The page's service: the browser's Web MIDI (access granted already), with the unit found under
// names the patterns do not know by its answer to the identity request. The firmware images are
// those the user chose on the page, which its script puts in the program's folder /firmware.
#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <thread>

#include "app/shared/text/json_writer.h"
#include "app/shared/units/unit_by_identity.h"
#include "app/web/page_program.h"
#include "platform/midi/web/web_midi_transport.h"

namespace wqj5 {
namespace {

constexpr char kFirmwareFolder[] = "/firmware";
constexpr char kChooseHint[] =
    "Choose the maker's firmware images 142.bin, 143.bin, 144.bin, 145.bin, 147.bin and 148.bin "
    "below this window: the files, or their folder.";

// Asks ports that carry the unit's name, or the pair the owner chose, who they are, on a thread
// of its own (a silent pair costs the identity step's waits), one asking at a time; lives as
// long as the page.
struct Asking {
  UnitByIdentity* byIdentity = nullptr;
  PageWindow* window = nullptr;
  std::thread thread;
  std::atomic<bool> done{true};
  std::atomic<int> answer{0};  // the chosen pair's IdentityAnswer
};
Asking& TheAsking() {
  static Asking asking;
  return asking;
}

// What the page offers the owner after discovery: nothing (the unit is found), the ports to
// choose the unit's from (no unit among ports that exist), or a word that no port is listed.
enum class Offer { kNothing = 0, kPorts = 1, kNoPorts = 2 };
void OfferPorts(Offer offer) {
  EM_ASM({ wqj5Page.offerPorts($0); }, static_cast<int>(offer));
}

// On the page's thread, once a pair has answered as the unit: discovery again, as Rescan Device
// does, unless an operation has begun meanwhile.
void FoundByIdentity() {
  Asking& asking = TheAsking();
  if (!asking.window->OperationRunning()) asking.window->OnRescanDevice();
  OfferPorts(asking.byIdentity->UnitListed() ? Offer::kNothing : Offer::kPorts);
}
// The candidates were held by another updater (another tab, on the same ports), and asked
// nothing: the chooser says so.
void CandidatesInUse() {
  OfferPorts(TheAsking().byIdentity->UnitListed() ? Offer::kNothing : Offer::kPorts);
  EM_ASM({ wqj5Page.pairAnswered($0); }, static_cast<int>(IdentityAnswer::kInUse));
}
void NoneAnswered() {
  Asking& asking = TheAsking();
  const bool any = !asking.byIdentity->Inputs().empty() && !asking.byIdentity->Outputs().empty();
  OfferPorts(asking.byIdentity->UnitListed() ? Offer::kNothing
             : any                           ? Offer::kPorts
                                             : Offer::kNoPorts);
}
void ChosenPairAnswered() {
  Asking& asking = TheAsking();
  const auto answer = static_cast<IdentityAnswer>(asking.answer.load());
  if (answer == IdentityAnswer::kUnit) FoundByIdentity();
  EM_ASM({ wqj5Page.pairAnswered($0); }, static_cast<int>(answer));
}

// Runs `ask` on the asking's thread unless one is under way; `then` on the page's thread after.
template <typename Ask>
bool StartAsking(Ask ask) {
  Asking& asking = TheAsking();
  if (asking.thread.joinable()) {
    if (!asking.done) return false;
    asking.thread.join();
  }
  asking.done = false;
  asking.thread = std::thread([&asking, ask] {
    void (*then)() = ask(asking);
    if (then != nullptr) emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_V, then);
    asking.done = true;
  });
  return true;
}

void AfterDiscovery() {
  Asking& asking = TheAsking();
  if (asking.byIdentity->UnitListed()) {
    OfferPorts(Offer::kNothing);
    return;
  }
  if (asking.byIdentity->CandidatePairs().empty()) {
    NoneAnswered();
    return;
  }
  StartAsking([](Asking& a) -> void (*)() {
    switch (a.byIdentity->AskCandidates()) {
      case IdentityAnswer::kUnit:
        return &FoundByIdentity;
      case IdentityAnswer::kInUse:
        return &CandidatesInUse;
      default:
        return &NoneAnswered;
    }
  });
}

}  // namespace

// The pair the owner chose from the page's lists (entries `in` and `out` of wqj5_page_ports),
// while each entry still names the port it named: asked who it is, and nothing else. False
// when an asking or an operation is under way, or the lists changed.
extern "C" EMSCRIPTEN_KEEPALIVE int wqj5_page_ask_pair(int in, int out, const char* inName,
                                                       const char* outName) {
  Asking& asking = TheAsking();
  if (asking.byIdentity == nullptr || asking.window->OperationRunning()) return 0;
  const auto ins = asking.byIdentity->Inputs();
  const auto outs = asking.byIdentity->Outputs();
  if (in < 0 || out < 0 || static_cast<size_t>(in) >= ins.size() ||
      static_cast<size_t>(out) >= outs.size() || ins[static_cast<size_t>(in)].name != inName ||
      outs[static_cast<size_t>(out)].name != outName)
    return 0;
  const std::string inKey = ins[static_cast<size_t>(in)].key;
  const std::string outKey = outs[static_cast<size_t>(out)].key;
  return StartAsking([inKey, outKey](Asking& a) -> void (*)() {
    a.answer = static_cast<int>(a.byIdentity->AskChosenPair(inKey, outKey));
    return &ChosenPairAnswered;
  })
             ? 1
             : 0;
}

// The ports the owner may choose from, inputs (1) or outputs (0), as a JSON array of their names
// as the system names them (any of which may be empty, or the same as another's), in the order
// that wqj5_page_ask_pair's entries count.
extern "C" EMSCRIPTEN_KEEPALIVE const char* wqj5_page_ports(int inputs) {
  static std::string names;
  std::vector<std::string> items;
  Asking& asking = TheAsking();
  if (asking.byIdentity != nullptr) {
    for (const auto& port :
         inputs != 0 ? asking.byIdentity->Inputs() : asking.byIdentity->Outputs())
      items.push_back(JsonString(port.name));
  }
  names = JsonArray(items);
  return names.c_str();
}

void OpenPageProgram(PageProgram& page) {
  page.base = std::make_unique<platform::WebMidiTransport>();
  auto byIdentity = std::make_unique<UnitByIdentity>(KeepPageRecords(page, "wqj5.history"),
                                                     &platform::WebMidiManufacturer);
  page.window = std::make_unique<PageWindow>(
      *byIdentity, FirmwareSource::Folder(kFirmwareFolder).SetInstallHint(kChooseHint),
      MarkerSpace::kUpdater);
  page.window->NameLocksBy(*byIdentity);
  // The report says what the images chosen on the page are, and what is wrong with them.
  page.window->DescribeImages(
      {kFirmwareFolder, "", {{"the images chosen on the page, in", kFirmwareFolder, true}}});
  TheAsking().byIdentity = byIdentity.get();
  TheAsking().window = page.window.get();
  page.layer = std::move(byIdentity);
  page.afterDiscovery = &AfterDiscovery;
}

}  // namespace wqj5
