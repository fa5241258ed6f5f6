// Several units updated at once from the command line, one session each: each unit's versions
// read first, then the update of every unit in parallel, and an abort of all of them. One unit's
// failure never stops another's.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/unit_event_sink.h"
#include "app/cli/unit_observer.h"
#include "app/cli/update_console.h"
#include "app/shared/records/program_records.h"
#include "app/shared/units/discovery.h"
#include "engine/firmware_set.h"
#include "engine/update_session.h"
#include "platform/files/trace_log.h"
#include "platform/markers/named_marker.h"
#include "platform/midi/midi_transport.h"
#include "platform/threads/clock.h"

namespace wqj5 {

// A unit and the keys of its two ports, as discovery listed them, and the unit's lock: its name,
// and the marker where it was claimed before the target was made (the pair --ports names is
// locked before it is asked who it is).
struct UnitTarget {
  FoundUnit unit;
  std::string inKey;
  std::string outKey;
  std::string lockName;
  std::shared_ptr<platform::NamedMarker> lock;
};
// `unit`'s target among the port lists in which discovery found it.
UnitTarget TargetOf(const FoundUnit& unit, const std::vector<platform::MidiPort>& inputs,
                    const std::vector<platform::MidiPort>& outputs);
// The unit on the pair that --ports names (entries `in` and `out` of the lists): its copy where
// the names are a copy's classic names, else 1.
UnitTarget TargetOnPorts(const std::pair<std::string, std::string>& names,
                         const std::vector<platform::MidiPort>& inputs,
                         const std::vector<platform::MidiPort>& outputs, int in, int out);
// Claims the target's lock before anything is sent to it; false, with nothing claimed, when
// another updater holds it.
bool ClaimTarget(UnitTarget& target);
// Every unit that `search` found among those lists.
std::vector<UnitTarget> UnitTargets(const UnitSearch& search,
                                    const std::vector<platform::MidiPort>& inputs,
                                    const std::vector<platform::MidiPort>& outputs);

class UnitUpdates {
 public:
  // Every session writes `images`, which were read and checked already. `trace` may be null;
  // so may `records`, where each unit's operations are kept (it must outlive the updates).
  UnitUpdates(platform::MidiTransport& transport, std::vector<UnitTarget> targets,
              const std::shared_ptr<const FirmwareSet>& images, const platform::Clock& clock,
              platform::TraceLog* trace = nullptr, UpdatePlan plan = kUpdatePlan,
              ProgramRecords* records = nullptr);
  // Aborts whatever still runs.
  ~UnitUpdates();
  UnitUpdates(const UnitUpdates&) = delete;
  UnitUpdates& operator=(const UnitUpdates&) = delete;

  size_t size() const { return slots_.size(); }
  const FoundUnit& unit(size_t slot) const { return slots_[slot]->observer.unit(); }
  const PortChoice& ports(size_t slot) const { return slots_[slot]->observer.ports(); }

  // Claims each unit's lock and holds it until these updates are destroyed: from the first byte
  // sent to a unit (its versions) through the question before writing to the end of its write.
  // A unit whose lock another updater holds gets nothing: its read and its update are refused.
  // Call before the first operation.
  void LockUnits();
  // Reads every unit's version stamps at once and returns when every read has ended. A unit
  // that did not answer its identity request is not updated by Start: it fails at once with
  // the read's text.
  // `onRead`, when given, is called (on this thread) for each unit as its read ends, in the order
  // they end. With `listing`, a silent unit is asked two identity requests, not three: one more
  // than the first, for a request lost as a port's connection is made (JACK connects
  // asynchronously); the operations keep their waits.
  void ReadVersions(const std::function<void(size_t slot)>& onRead = {}, bool listing = false);
  // MAIN's stamp as read, or empty; and why the read failed, or empty; and whether it failed
  // because the unit did not answer the identity request.
  std::string mainBefore(size_t slot) const { return slots_[slot]->mainBefore; }
  std::string readFailure(size_t slot) const { return slots_[slot]->readFailure; }
  bool silent(size_t slot) const { return slots_[slot]->silent; }
  // Every stamp as read; empty when the read failed.
  const std::vector<VersionRow>& versions(size_t slot) const { return slots_[slot]->versions; }
  // The version of MAIN that the update writes; empty when it writes none.
  const std::string& mainWritten() const { return mainWritten_; }

  // Each update reads its region back before its finish, writing lost blocks once more.
  void SetReadBack(bool on);
  // Whether a unit whose MAIN, as read, is newer than the image is written too. Without it,
  // such a unit gets nothing more: Start ends it as refused, with OlderText.
  void SetAllowOlder(bool on) { allowOlder_ = on; }
  // Once the versions are read: the line that says why the slot's unit is not written, or
  // empty when it is (or --allow-older is given).
  std::string OlderText(size_t slot) const;
  // The units Start writes: neither in use elsewhere, nor silent, nor refused as older.
  size_t ToWrite() const;

  // Starts every unit's update; `sink` (when there is one) hears each event. `sink` must
  // outlive the updates.
  void Start(UnitEventSink* sink);
  // Starts every unit's read-back instead: nothing is written.
  void StartVerify(UnitEventSink* sink);
  // True while an update still runs.
  bool Running() const;
  // True while some unit's flash is being changed.
  bool FlashBeingChanged() const;
  // Stops every update as closing the window does: nothing more is sent or reported.
  void AbortAll();
  // Waits until every update has ended (each ends within its time-outs, or at once after
  // AbortAll).
  void WaitAll();

  // How each update ended, once they all have.
  std::vector<UnitSummary> Summary() const;

 private:
  struct Slot {
    Slot(UnitTarget target, platform::MidiTransport& transport, const platform::Clock& clock,
         FirmwareSource images, UpdatePlan plan, std::unique_ptr<HistoryRecorder> kept)
        : recorder(std::move(kept)),
          observer(std::move(target.unit), std::move(target.inKey), std::move(target.outKey)),
          session(observer, transport, clock, std::move(images), plan) {
      observer.SetRecorder(recorder.get());
    }
    // Outlives the session: an operation it never heard end is recorded as it goes.
    std::unique_ptr<HistoryRecorder> recorder;
    UnitObserver observer;
    UpdateSession session;
    std::string lockName;
    std::shared_ptr<platform::NamedMarker> lock;
    bool inUse = false;  // another updater holds the unit's lock
    std::string mainBefore;
    std::vector<VersionRow> versions;
    std::string readFailure;
    bool silent = false;  // the versions' identity request went unanswered
    std::chrono::steady_clock::time_point started;
  };

  void Begin(UnitEventSink* sink, bool verify);
  static void RefuseInUse(Slot& slot);
  // What the slot's version check found: MAIN's stamp, or why it could not be read.
  static void TakeVersions(Slot& slot);

  std::vector<std::unique_ptr<Slot>> slots_;
  std::string mainWritten_;
  bool allowOlder_ = false;
  bool aborted_ = false;
  std::chrono::steady_clock::time_point abortedAt_;
};

}  // namespace wqj5
