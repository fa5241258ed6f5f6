/*
 * Runs version checks, updates or verifications on several units at once, with one slot per unit
 * that joins a session, an observer and the unit's lock. Targets come from a search or from named
 * ports, and may be claimed before the slots are made or by LockUnits afterwards. ReadVersions
 * leaves in each slot the MAIN stamp found, or why none was read; an update then uses that to pass
 * over silent units and those with newer firmware. LockUnits therefore goes first, ReadVersions
 * next, then the start, and Summary once the workers are done.
 */
#include "app/cli/unit_updates.h"
#include "app/shared/units/instance_numbering.h"
#include "app/shared/units/pair_lock.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include "app/shared/text/operation_words.h"
#include "engine/firmware_catalog.h"
#include "engine/stamp_order.h"

namespace wqj5 {

// The unit's inIndex and outIndex must be positions in the very lists passed here, since they
// index them directly.
UnitTarget TargetOf(const FoundUnit& unit, const std::vector<platform::MidiPort>& inputs,
                    const std::vector<platform::MidiPort>& outputs) {
  return {unit, inputs[static_cast<size_t>(unit.inIndex)].key,
          outputs[static_cast<size_t>(unit.outIndex)].key, PortsLockName(unit.inName, unit.outName),
          unit.lock};
}

// Searching just these two names tells whether they are a numbered unit's own: if so its copy
// number is used, otherwise the unit counts as copy 1. The ports themselves are the given `in` and
// `out`, not the search's indices, which refer to one-element lists.
UnitTarget TargetOnPorts(const std::pair<std::string, std::string>& names,
                         const std::vector<platform::MidiPort>& inputs,
                         const std::vector<platform::MidiPort>& outputs, int in, int out) {
  const UnitSearch named = FindUnits({names.first}, {names.second});
  const int copy = named.units.size() == 1 ? named.units.front().copy : 1;
  return TargetOf({copy, in, out, names.first, names.second}, inputs, outputs);
}

// After true, target.lock is never null, which is how LockUnits knows to leave the slot alone.
// After false the target's lock is as it was.
bool ClaimTarget(UnitTarget& target) {
  PairClaim claim = ClaimPair(target.lockName);
  if (claim.inUse) return false;
  // Where there is nowhere to keep a lock, an empty marker stands for the claim.
  target.lock = claim.marker ? std::move(claim.marker) : std::make_shared<platform::NamedMarker>();
  return true;
}

std::vector<UnitTarget> UnitTargets(const UnitSearch& search,
                                    const std::vector<platform::MidiPort>& inputs,
                                    const std::vector<platform::MidiPort>& outputs) {
  std::vector<UnitTarget> targets;
  for (const FoundUnit& unit : search.units) targets.push_back(TargetOf(unit, inputs, outputs));
  return targets;
}
namespace {

// Identity requests a listing asks a silent unit.
constexpr int kListingAttempts = 2;

// The region the update writes, whose stamps the command line shows before and after.
constexpr std::string_view kMain = "MAIN";
// Stops the build if MAIN is no longer a known component; otherwise no version row would match and
// mainBefore would silently stay unset.
static_assert(ComponentIndex(kMain) >= 0);

}  // namespace

UnitUpdates::UnitUpdates(platform::MidiTransport& transport, std::vector<UnitTarget> targets,
                         const std::shared_ptr<const FirmwareSet>& images,
                         const platform::Clock& clock, platform::TraceLog* trace, UpdatePlan plan,
                         ProgramRecords* records) {
  if (images) mainWritten_ = ImageMainStamp(*images, plan);
  for (UnitTarget& target : targets) {
    // The lock name, the lock and the recorder are taken from the target before the Slot's
    // construction moves it away; from then on the unit is read through slot->observer.
    std::string lockName =
        target.lockName.empty() ? UnitLockName(target.unit.copy) : std::move(target.lockName);
    std::shared_ptr<platform::NamedMarker> lock = std::move(target.lock);
    auto recorder = records != nullptr ? records->Recorder(target.unit.copy, target.unit.inName,
                                                           target.unit.outName)
                                       : nullptr;
    if (recorder) recorder->SetImage(mainWritten_);
    auto slot = std::make_unique<Slot>(std::move(target), transport, clock,
                                       FirmwareSource::Held(images, ""), plan, std::move(recorder));
    slot->lockName = std::move(lockName);
    slot->lock = std::move(lock);
    slot->session.controller.SetTrace(trace, "unit " + std::to_string(slot->observer.unit().copy),
                                      &DescribeInWords);
    slot->session.Start();
    slots_.push_back(std::move(slot));
  }
}

// Waiting after the abort keeps the slots alive until no worker can still report to their
// observers.
UnitUpdates::~UnitUpdates() {
  AbortAll();
  WaitAll();
}

// Calling it again does no harm: slots that hold a lock or are marked in use are skipped. A lock
// is kept in its slot, so it lasts as long as the slot does.
void UnitUpdates::LockUnits() {
  for (auto& slot : slots_) {
    if (slot->observer.unit().inUse) slot->inUse = true;
    if (slot->lock || slot->inUse) continue;
    auto lock = std::make_shared<platform::NamedMarker>();
    // Without a private folder to keep the lock in there is nothing to claim; the unit is
    // updated as it would be without the lock.
    if (lock->Create(slot->lockName) == platform::NamedMarker::Claim::kAlreadyHeld)
      slot->inUse = true;
    else
      slot->lock = std::move(lock);
  }
}

// Goes through OnEvent, so the recorder hears the refusal while the sink does not.
void UnitUpdates::RefuseInUse(Slot& slot) {
  OperationEnded refusal = OperationEnded::Refused(Refusal::kUnitInUse);
  refusal.unit = slot.observer.unit().copy;
  slot.observer.OnEvent(refusal);
}

// Starts every check before waiting for any, so the units are read side by side. It returns when
// all are done, and calls onRead on the caller's thread in the order the units finish, not in slot
// order.
void UnitUpdates::ReadVersions(const std::function<void(size_t slot)>& onRead, bool listing) {
  for (auto& slot : slots_) {
    if (slot->inUse) {
      RefuseInUse(*slot);
      continue;
    }
    if (listing) slot->session.controller.SetVersionCheckIdentityAttempts(kListingAttempts);
    slot->session.controller.StartVersionCheck(slot->observer.ports());
  }
  std::vector<bool> read(slots_.size(), false);
  for (size_t left = slots_.size(); left > 0;) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      // A unit in use never got a worker here, so it passes at once and TakeVersions stores its
      // refusal as the read failure.
      if (read[i] || slots_[i]->session.controller.WorkerRunning()) continue;
      slots_[i]->session.controller.WaitForWorker();
      TakeVersions(*slots_[i]);
      read[i] = true;
      --left;
      if (onRead) onRead(i);
    }
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void UnitUpdates::TakeVersions(Slot& slot) {
  const auto ended = slot.observer.ended();
  if (ended && ended->kind == OperationEnded::Kind::kReported) {
    slot.versions = ended->versions;
    for (const VersionRow& row : ended->versions)
      if (row.component == kMain) slot.mainBefore = row.device;
    // The update's record names the versions it found.
    if (slot.recorder) slot.recorder->SetVersionsBefore(VersionsLine(ended->versions));
  } else {
    slot.readFailure = slot.observer.failure();
    slot.silent = ended && ended->silent();
  }
  // Without this, the version check's end would still stand when the update begins, and Summary
  // could take it for the update's own.
  slot.observer.Forget();
}

// An empty text means only that age is no obstacle: units in use or silent give one too, so
// ToWrite tests for those itself.
std::string UnitUpdates::OlderText(size_t slot) const {
  const Slot& s = *slots_[slot];
  if (allowOlder_ || s.inUse || s.silent || !StampOlder(mainWritten_, s.mainBefore)) return {};
  return "the image's MAIN " + mainWritten_ + " is older than the unit's " + s.mainBefore +
         "; nothing was written (--allow-older writes it)";
}

// Counts on ReadVersions having run. Of four units, one in use, one silent and one with a newer
// MAIN, it gives 1, or 2 when older images are allowed.
size_t UnitUpdates::ToWrite() const {
  size_t count = 0;
  for (size_t i = 0; i < slots_.size(); ++i)
    if (!slots_[i]->inUse && !slots_[i]->silent && OlderText(i).empty()) ++count;
  return count;
}

void UnitUpdates::SetReadBack(bool on) {
  for (auto& slot : slots_) slot->session.controller.SetReadBackBeforeFinish(on);
}

void UnitUpdates::Start(UnitEventSink* sink) { Begin(sink, false); }
void UnitUpdates::StartVerify(UnitEventSink* sink) { Begin(sink, true); }

// The checks run from the strongest reason not to start to the weakest. A unit in use is passed
// over in either mode; silence and an older image hold back only an update, since a verification
// writes nothing.
void UnitUpdates::Begin(UnitEventSink* sink, bool verify) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = *slots_[i];
    slot.observer.SetSink(sink, i);
    slot.started = std::chrono::steady_clock::now();
    if (slot.inUse) {
      RefuseInUse(slot);
      continue;
    }
    if (slot.silent && !verify) {
      // It has just been asked three times who it is: nothing more is sent to it.
      slot.observer.OnEvent(OperationEnded::Failed(Request::kIdentity, Reason::kNoReply));
      continue;
    }
    if (!verify) {
      if (std::string older = OlderText(i); !older.empty()) {
        // The recorder is told here because Refuse does not pass through OnEvent, and before the
        // next line, which moves the text away.
        if (slot.recorder) slot.recorder->RecordRefused(older);
        slot.observer.Refuse(std::move(older));
        continue;
      }
    }
    if (verify)
      slot.session.controller.StartVerify(slot.observer.ports());
    else
      slot.session.controller.StartUpdate(slot.observer.ports());
  }
}

bool UnitUpdates::Running() const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const auto& slot) { return slot->session.controller.WorkerRunning(); });
}

bool UnitUpdates::FlashBeingChanged() const {
  // After an abort nothing is changed any more, although the flash stays as it was left.
  return !aborted_ && std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) {
    return slot->observer.flashBeingChanged();
  });
}

// Only the first call acts, so abortedAt_ keeps the time of the first abort. The flag is set
// before the workers are told, so FlashBeingChanged answers false from then on.
void UnitUpdates::AbortAll() {
  if (aborted_) return;
  aborted_ = true;
  for (auto& slot : slots_)
    if (slot->session.controller.WorkerRunning()) slot->session.controller.Abort();
  abortedAt_ = std::chrono::steady_clock::now();
}

void UnitUpdates::WaitAll() {
  for (auto& slot : slots_) slot->session.controller.WaitForWorker();
}

// Call it when no worker is running: a slot without an end is reported as aborted after an abort
// and as failed otherwise, even if its operation is still under way.
std::vector<UnitSummary> UnitUpdates::Summary() const {
  std::vector<UnitSummary> rows;
  for (const auto& slot : slots_) {
    UnitSummary row;
    row.unit = slot->observer.unit().copy;
    row.mainBefore = slot->mainBefore;
    const auto ended = slot->observer.ended();
    if (ended && ended->kind == OperationEnded::Kind::kUpdated) {
      row.result = UnitProgress::Result::kUpdated;
      row.mainWritten = mainWritten_;
    } else if (ended && ended->kind == OperationEnded::Kind::kVerified) {
      row.result = UnitProgress::Result::kVerified;
    } else if (ended) {
      // A failure, or a refusal before the update could start (a port that would not open).
      row.result = UnitProgress::Result::kFailed;
      row.failure = slot->observer.failure();
    } else {
      row.result = aborted_ ? UnitProgress::Result::kAborted : UnitProgress::Result::kFailed;
    }
    // An update that never reported its end was aborted, or never started.
    const bool finished = ended && ended->kind != OperationEnded::Kind::kRefused;
    // An update started at 10 s that ended at 52 s gives 42.0. For a refused unit without an
    // abort, end equals started, and the test below leaves row.seconds as it was.
    const auto end = finished ? slot->observer.endedAt() : aborted_ ? abortedAt_ : slot->started;
    if (end > slot->started)
      row.seconds = std::chrono::duration<double>(end - slot->started).count();
    rows.push_back(row);
  }
  return rows;
}

}  // namespace wqj5
