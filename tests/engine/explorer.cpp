/*
 * Drives the updater's engine against the emulated device under chosen faults and compares what
 * the window claims with what the flash holds. Generators list the schedules, worker threads take
 * them one by one, and a judge turns the result of a run into a verdict that is tallied and
 * printed. A run builds its own simulated time, bus, device and session, so threads share just the
 * work index and the figures behind a mutex. Within a run the thread must attach to simulated time
 * before the rig exists and detach before it blocks on the worker. The second half does the same
 * for an update of the whole image that is cut short once and must then recover.
 */
#include "explorer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "emulator/device_emulator.h"
#include "engine/timing.h"
#include "engine/update_session.h"
#include "engine_fixture.h"
#include "fake_window.h"
#include "platform/midi/loopback/virtual_midi_bus.h"
#include "simulated_rig.h"
#include "simulated_time.h"

namespace wqj5::testing_support {
namespace {

using emulator::Fault;
using emulator::FaultType;
using emulator::Request;
using std::chrono::milliseconds;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRegion = 0x140000;
constexpr uint32_t kEraseSize = 0x100000;
// Four blocks keep an update at 9 requests, so the space of two faults can be run in full: with 11
// positions and ten kinds it is 1 + 110 + 55 * 100 = 5611 schedules per latency.
constexpr uint32_t kImageBytes = 4 * 2048;
constexpr UpdatePlanRow kSmallPlan[] = {{kPlanErase, kRegion, kEraseSize, 0},
                                        {kPlanWrite, kRegion, kImageBytes, 143}};

// Distinct stamps, so that a value shown on the wrong line is seen.
const std::array<std::string, 6> kStamps{"1.00", "1.01", "0.99", "1.10", "2.00", "3.00"};

// The engine's own wait for the answer to a request. Late faults are fractions of it, so they stay
// early or late when the engine's timings change.
milliseconds WaitOf(Request request) {
  switch (request) {
    case Request::kIdentity:
      return Timing::kIdentityWait;
    case Request::kBeginUpdate:
      return Timing::kBeginWait;
    case Request::kErase:
      return Timing::kEraseWait;
    case Request::kWrite:
      return Timing::kBlockWait;
    case Request::kFinish:
      return Timing::kFinishWait;
    case Request::kReadMemory:
      return Timing::kReadWait;
  }
  // Reached for a value outside the enumeration. The switch has no default, so a compiler can warn
  // when a new request is left out.
  return Timing::kReadWait;
}

// Returns a function because a placement knows a request's number and not its kind, which decides
// the wait. Multiplying comes before dividing: 3/2 of 1000 ms is 3000 / 2 = 1500 ms, while 3 / 2
// taken first would give 1.
std::function<milliseconds(Request)> TimesWait(int numerator, int denominator) {
  return [=](Request r) { return WaitOf(r) * numerator / denominator; };
}

// Turns a placement into the emulator's fault. The fault is placed by the request's number,
// counted from 0 over the whole run, and kIdentity is given whatever request that turns out to be.
Fault FaultFor(const Placement& p, uint8_t model) {
  Fault f{Request::kIdentity, FaultType::kNoAnswer};
  f.atRequest = p.request;
  switch (p.kind) {
    case FaultKind::kRequestLost:
      // The fault was built as kNoAnswer, which is already what a lost request needs.
      break;
    case FaultKind::kReplyLost:
      f.type = FaultType::kReplyLost;
      break;
    case FaultKind::kLateHalf:
      f.type = FaultType::kLate;
      f.timeFor = TimesWait(1, 2);
      // Half the wait adds a delay the engine still waits out; 3/2 and 3 times the wait, below,
      // bring the reply after the engine has given up on it. That is why IsStale counts those two
      // and not this one.
      break;
    case FaultKind::kLateOneAndHalf:
      f.type = FaultType::kLate;
      f.timeFor = TimesWait(3, 2);
      break;
    case FaultKind::kLateThree:
      f.type = FaultType::kLate;
      f.timeFor = TimesWait(3, 1);
      break;
    case FaultKind::kDuplicated:
      f.type = FaultType::kDuplicate;
      break;
    case FaultKind::kUnsolicitedSuccess:
      f.type = FaultType::kUnsolicited;
      // This message has no status byte, unlike the Acknowledge below, whose 0x00 after the
      // command reads as status 0. Both come at half the wait of the request they are placed on,
      // and so may meet a later request.
      f.message = {0xF0, kMakerId, 0x00, model, kCmdWriteBlock, 0xF7};
      f.timeFor = TimesWait(1, 2);
      break;
    case FaultKind::kUnsolicitedAcknowledge:
      f.type = FaultType::kUnsolicited;
      f.message = {0xF0, kMakerId, 0x00, model, kCmdAcknowledge, 0x00, 0xF7};
      f.timeFor = TimesWait(1, 2);
      break;
    case FaultKind::kBadStatus:
      f.type = FaultType::kBadStatus;
      f.status = static_cast<uint8_t>(ReplyStatus::kBadChecksum);
      break;
    case FaultKind::kNotice:
      f.type = FaultType::kUnsolicited;
      // No timeFor is set here, and IsStale leaves this kind out: it answers no request.
      f.message = {0xF0, kMakerId, 0x00, model, 0x05, 0xF7};
      break;
  }
  return f;
}

// Whether the region holds the image's first `bytes` bytes, and the rest of it is erased.
bool HoldsImage(const emulator::DeviceEmulator& device, uint32_t bytes = kImageBytes) {
  // `bytes` must not exceed kEraseSize, or the unsigned subtraction below wraps. With the default,
  // 8192 bytes are compared with the image and the other 1040384 must read 0xFF, so a block
  // written outside its place is noticed too.
  const ImageView image = LocateImage(143);
  const Bytes written = device.ReadFlash(kRegion, bytes);
  if (!std::equal(written.begin(), written.end(), image.bytes)) return false;
  const Bytes rest = device.ReadFlash(kRegion + bytes, kEraseSize - bytes);
  return std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0xFF; });
}

// Faults that can leave a reply arriving while a later request is waiting for its own.
// Indistinguishable builds on this.
bool IsStale(FaultKind k) {
  return k == FaultKind::kLateOneAndHalf || k == FaultKind::kLateThree ||
         k == FaultKind::kDuplicated || k == FaultKind::kUnsolicitedSuccess ||
         k == FaultKind::kUnsolicitedAcknowledge;
}

}  // namespace

const char* Name(FaultKind kind) {
  switch (kind) {
    case FaultKind::kRequestLost:
      return "request lost";
    case FaultKind::kReplyLost:
      return "reply lost";
    case FaultKind::kLateHalf:
      return "reply 0.5x late";
    case FaultKind::kLateOneAndHalf:
      return "reply 1.5x late";
    case FaultKind::kLateThree:
      return "reply 3x late";
    case FaultKind::kDuplicated:
      return "reply duplicated";
    case FaultKind::kUnsolicitedSuccess:
      return "unsolicited SuccessReply";
    case FaultKind::kUnsolicitedAcknowledge:
      return "unsolicited Acknowledge";
    case FaultKind::kBadStatus:
      return "bad status";
    case FaultKind::kNotice:
      return "device notice";
  }
  return "?";
}

const char* Name(Operation operation) {
  switch (operation) {
    case Operation::kUpdate:
      return "update";
    case Operation::kUpdateReadBack:
      return "update --verify";
    case Operation::kVersionCheck:
      return "version check";
  }
  return "?";
}

// Gives, for example, "update, latency 1 ms: [request 3: reply lost]", or "update, then version
// check, latency ..." when an operation came before. Seed 0 stands for no jitter, and the "0-2
// periods" must agree with extraPeriods in RunSchedule.
std::string Describe(const Schedule& s) {
  std::string text =
      (s.before ? std::string(Name(*s.before)) + ", then " : std::string()) + Name(s.operation) +
      ", latency " + std::to_string(s.latency.count()) + " ms" +
      (s.jitterSeed != 0 ? " + 0-2 periods (seed " + std::to_string(s.jitterSeed) + ")"
                         : std::string()) +
      ":";
  if (s.faults.empty()) return text + " no fault";
  for (const Placement& p : s.faults)
    text += " [request " + std::to_string(p.request) + ": " + Name(p.kind) + "]";
  return text;
}

// Seeds start at 1 because 0 means a link without jitter. They follow the position in the full
// list, so a schedule keeps its seed when the caller afterwards runs just a part of the list.
std::vector<Schedule> Jittered(std::vector<Schedule> schedules) {
  uint32_t seed = 0;
  for (Schedule& s : schedules) s.jitterSeed = ++seed;
  return schedules;
}

// Explore asks this of runs without faults, where a wait means the engine lost time with nothing
// wrong on the link.
bool RunResult::waited() const {
  // A block sent as soon as the previous one was acknowledged leaves within the same instant of
  // simulated time, or once its send is reported done; the shortest wait of the engine's own is
  // the pause after a failed request, 100 ms.
  return retryPauses != 0 || largestBlockGap >= std::chrono::milliseconds(100);
}

// The counts belong to kSmallPlan and a run without faults, and must change with the plan. Callers
// add 2, so that faults can also fall on requests that are sent again.
int RequestsOf(Operation operation) {
  // Identity and six reads; or identity, begin, two erases, four blocks and the finish, with two
  // reads of 4096 bytes before the finish when reading back.
  switch (operation) {
    case Operation::kVersionCheck:
      return 7;
    case Operation::kUpdate:
      return 9;
    case Operation::kUpdateReadBack:
      return 11;
  }
  return 0;
}

namespace {

// Returns while the worker is still running; the caller waits for the end in simulated time.
void Start(UpdateController& controller, const PortChoice& ports, Operation operation) {
  if (operation == Operation::kVersionCheck) {
    controller.StartVersionCheck(ports);
  } else {
    // Set to true or false on each update, since the controller may have run an earlier operation
    // with the other setting.
    controller.SetReadBackBeforeFinish(operation == Operation::kUpdateReadBack);
    controller.StartUpdate(ports);
  }
}

// The report's lines as the device's flash has them.
std::vector<std::pair<std::string, std::string>> DeviceRows(
    const emulator::DeviceEmulator& device) {
  // Built from the flash and not from the stamps the device was given, so it stays right after an
  // erase or a write.
  std::vector<std::pair<std::string, std::string>> rows;
  for (const FirmwareComponent& c : kFirmwareComponents) {
    if (c.label.empty()) continue;
    const Bytes stamp = device.ReadFlash(c.stampAddress, 4);
    // A first byte of 0xFF is taken as erased flash. Otherwise the four bytes are the text, which
    // the next line cuts at the first zero byte: "1.00" stays whole, "1.0" followed by a zero
    // becomes "1.0".
    std::string text = stamp[0] == 0xFF ? "Erased" : std::string(stamp.begin(), stamp.end());
    text.resize(std::strlen(text.c_str()));
    rows.emplace_back(std::string(c.label), text);
  }
  return rows;
}

// Whether the window's last version report shows exactly what the device's flash holds.
bool ReportTrue(const FakeWindow& window, const emulator::DeviceEmulator& device) {
  // Rows are compared in order, label and value both, so a right stamp on the wrong line fails.
  const auto rows = window.versions();
  const auto deviceRows = DeviceRows(device);
  if (rows.size() != deviceRows.size()) return false;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].component != deviceRows[i].first || rows[i].device != deviceRows[i].second)
      return false;
  return true;
}

// WriteBlocks among `received` sent after the host had received a status-0 acknowledgement
// of an earlier send of the same block.
int SecondWrites(std::span<const emulator::Received> received) {
  std::map<uint32_t, platform::Clock::TimePoint> acknowledged;  // by address, the earliest
  int second = 0;
  for (const emulator::Received& r : received) {
    if (KindOf(r.bytes) != "write") continue;
    // The address follows the five bytes of start, maker, 0x00, model and command.
    const uint32_t address = DecodeNumber35(&r.bytes[5]);
    const auto earlier = acknowledged.find(address);
    // An acknowledgement arriving at the very instant of the send counts as known. If a block's
    // acknowledgement reaches the host at 30 ms, sending it again at 25 ms is no second write,
    // while at 30 ms or later it is one.
    if (earlier != acknowledged.end() && earlier->second <= r.sentAt) ++second;
    // Recorded after the test above, so a send is not counted against its own acknowledgement.
    if (r.acknowledgedAt && (earlier == acknowledged.end() || *r.acknowledgedAt < earlier->second))
      acknowledged[address] = *r.acknowledgedAt;
  }
  return second;
}

}  // namespace

// Runs one schedule from a fresh device to a joined worker and gathers what Judge needs. With
// schedule.before set, that operation runs first on the same session, and the outcome and boxes
// are those of the second.
RunResult RunSchedule(const Schedule& schedule, milliseconds sendDoneAfter) {
  RunResult result;
  SimulatedTime time;
  time.Attach();
  {
    emulator::Options options;
    options.stamps = kStamps;
    options.link.latency = schedule.latency;
    options.link.sendDoneAfter = sendDoneAfter;
    if (schedule.jitterSeed != 0) {
      options.link.period = kJitterPeriod;
      options.link.extraPeriods = 2;
      options.link.seed = schedule.jitterSeed;
    }
    SimRig rig(time, options, kSmallPlan);
    std::atomic<int> retryPauses{0};
    // The plan's own pause belongs to a normal update; a pause of any other length is counted as a
    // retry. The counter is atomic because the worker adds to it, and it is read after the worker
    // has been joined.
    rig.session.controller.SetPauseObserver([&](milliseconds pause) {
      if (pause != Timing::kPlanPause) ++retryPauses;
    });
    // Faults go in before the first request, since their numbers count from the start of the run
    // and carry on into a second operation.
    for (const Placement& p : schedule.faults) rig.device.AddFault(FaultFor(p, options.model));
    UpdateController& controller = rig.session.controller;
    const auto start = time.Elapsed();
    bool ended = true;
    size_t boxesBefore = 0;
    size_t requestsBefore = 0;
    if (schedule.before) {
      Start(controller, rig.window.ports(), *schedule.before);
      ended = Ended(time, controller);
      // Marks where the first operation's boxes and requests end, so that they are not held
      // against the second.
      boxesBefore = rig.window.boxes().size();
      requestsBefore = rig.device.received().size();
    }
    if (ended) {
      Start(controller, rig.window.ports(), schedule.operation);
      ended = Ended(time, controller);
    }
    result.virtualTime = time.Elapsed() - start;
    // A hung worker would not end by itself, and the join below would then block for good.
    if (!ended) controller.Abort();
    // The thread leaves simulated time before a real join: while it is attached and blocked, time
    // would stand still for the worker it waits for.
    time.Detach();
    controller.WaitForWorker();

    // If the first operation hangs, the second is not started and the run is reported as a hang as
    // well.
    result.outcome = ended ? rig.window.outcome() : "hang";
    const auto boxes = rig.window.boxes();
    for (size_t i = boxesBefore; i < boxes.size(); ++i)
      if (boxes[i].icon == BoxIcon::kError) ++result.failureBoxes;
    result.holdsImage = HoldsImage(rig.device);
    result.reportTrue = ReportTrue(rig.window, rig.device);
    const auto origin = SimulatedTime::Origin() + start;
    const std::vector<emulator::Received> received = rig.device.received();
    const size_t split = std::min(requestsBefore, received.size());
    result.retryPauses = retryPauses.load();
    const emulator::Received* lastWrite = nullptr;
    for (const emulator::Received& r : received) {
      if (KindOf(r.bytes) != "write") continue;
      // The gap runs from the previous block's acknowledgement reaching the host to the next block
      // being sent. A block whose acknowledgement did not arrive gives no gap.
      if (lastWrite != nullptr && lastWrite->acknowledgedAt)
        result.largestBlockGap =
            std::max(result.largestBlockGap, std::chrono::duration_cast<std::chrono::microseconds>(
                                                 r.sentAt - *lastWrite->acknowledgedAt));
      lastWrite = &r;
    }
    // Counted apart on the two sides of the split: a second update rightly writes blocks that the
    // first had already got acknowledged.
    result.secondWrites = SecondWrites(std::span(received).first(split)) +
                          SecondWrites(std::span(received).subspan(split));
    std::map<uint32_t, int> blocks;
    // Repeats the numbering that placements use, so it also runs through the first operation's
    // requests. Acknowledgements and unknown messages take no number.
    int index = 0;
    bool touched = false;
    for (size_t i = 0; i < received.size(); ++i) {
      const auto& r = received[i];
      const std::string kind = KindOf(r.bytes);
      // A fault on a block, or on the finish, of the operation judged, which fails the update
      // rightly when it hits.
      if (i >= split && (kind == "write" || kind == "finish")) {
        if (kind == "write") ++blocks[DecodeNumber35(&r.bytes[5])];
        for (const Placement& p : schedule.faults) touched = touched || p.request == index;
      }
      if (kind != "ack" && kind != "other") ++index;
      result.received.push_back(
          std::to_string(
              std::chrono::duration_cast<std::chrono::microseconds>(r.at - origin).count()) +
          " " + kind);
    }
    // Counts sends, not acknowledgements: four different blocks, each sent exactly once, with no
    // fault placed on a block or the finish. A block sent twice has a count of 2 and makes this
    // false.
    result.blocksAcknowledgedOnce =
        !touched && blocks.size() == kImageBytes / 2048 &&
        std::all_of(blocks.begin(), blocks.end(), [](const auto& b) { return b.second == 1; });
  }
  // Read after the block above has destroyed the rig, so whatever is still counted has outlived
  // its session.
  result.threadsLeft = time.threads();
  return result;
}

// Checks first that the run behaved at all, then whether its claim is true. A failed run must show
// exactly one error box and any other run none: "updated" with an error box is broken, whatever
// the flash holds.
Verdict Judge(const Schedule& schedule, const RunResult& r) {
  const bool failed = r.outcome.starts_with("failed ");
  if (r.outcome == "hang" || r.threadsLeft != 0 || r.failureBoxes != (failed ? 1 : 0))
    return Verdict::kBroken;
  if (schedule.operation == Operation::kVersionCheck) {
    if (r.outcome.starts_with("report "))
      return r.reportTrue ? Verdict::kCorrect : Verdict::kFalseSuccess;
    // A version check that neither reported nor failed ended without telling the user anything,
    // which is broken too.
    return failed ? Verdict::kCorrect : Verdict::kBroken;
  }
  if (r.outcome == "updated") return r.holdsImage ? Verdict::kCorrect : Verdict::kFalseSuccess;
  if (!failed) return Verdict::kBroken;
  // A failure is right unless the blocks went through once and untouched. A bad status on the
  // finish, request 8, touches the finish, so that failure is correct even with the image in
  // place.
  return r.blocksAcknowledgedOnce ? Verdict::kFalseFailure : Verdict::kCorrect;
}

// True when an earlier request's stale reply can pass for the answer to a later one that was not
// carried out. Request 2 answered 1.5x late with request 3 lost gives true; request 2 lost with
// request 3 late gives false, as the stale reply comes after the loss.
bool Indistinguishable(const Schedule& schedule) {
  for (const Placement& lost : schedule.faults) {
    // Not carried out: lost on the way, or refused, after which a further answer is awaited.
    if (lost.kind != FaultKind::kRequestLost && lost.kind != FaultKind::kBadStatus) continue;
    for (const Placement& stale : schedule.faults)
      if (IsStale(stale.kind) && stale.request < lost.request) return true;
  }
  return false;
}

std::vector<Schedule> AllSchedules(Operation operation, int maxFaults, int requests,
                                   const std::vector<milliseconds>& latencies) {
  std::vector<Schedule> all;
  const int kinds = static_cast<int>(std::size(kFaultKinds));
  for (const milliseconds latency : latencies) {
    // Placements in increasing order of request, each of any kind.
    std::vector<Placement> current;
    // A std::function, because the lambda has to call itself. It records the current placements
    // before it checks their number, so sets of one fault up to maxFaults are listed, not just the
    // largest.
    std::function<void(int)> place = [&](int from) {
      if (!current.empty()) all.push_back({operation, latency, current});
      if (static_cast<int>(current.size()) == maxFaults) return;
      for (int r = from; r < requests; ++r)
        for (int k = 0; k < kinds; ++k) {
          current.push_back({r, kFaultKinds[k]});
          // Going on from r + 1 puts at most one fault on a request and keeps the same pair from
          // being listed twice in another order.
          place(r + 1);
          current.pop_back();
        }
    };
    // `place` skips the empty set, so the run without faults is added here, once per latency.
    all.push_back({operation, latency, {}});
    place(0);
  }
  return all;
}

std::vector<Schedule> TwoOperationSchedules(const std::vector<milliseconds>& latencies) {
  // The requests whose fault ends each operation: BeginUpdate, the two erases and the finish of
  // the update; each read of the version check. (A block or an identity request is sent again.)
  const auto ending = [](Operation operation) {
    return operation == Operation::kUpdate ? std::vector<int>{1, 2, 3, 8}
                                           : std::vector<int>{1, 2, 3, 4, 5, 6};
  };
  // Kinds that leave the request without a good answer in time. A reply at half the wait or a
  // duplicate would let the first operation go on.
  constexpr FaultKind kEnding[] = {FaultKind::kRequestLost, FaultKind::kReplyLost,
                                   FaultKind::kLateOneAndHalf, FaultKind::kLateThree,
                                   FaultKind::kBadStatus};
  const Operation operations[] = {Operation::kUpdate, Operation::kVersionCheck};
  std::vector<Schedule> all;
  for (const milliseconds latency : latencies)
    for (const Operation first : operations)
      for (const Operation second : operations)
        for (const int end : ending(first))
          for (const FaultKind kind : kEnding) {
            // Numbers run on through both operations. When an update ends at request 3 and a
            // version check follows, the second fault is tried at 7 + 2 = 9 places, requests 4 to
            // 12.
            const Placement ends{end, kind};
            all.push_back({second, latency, {ends}, first});
            // The first operation sends nothing after the request that ends it.
            for (int r = 0; r < RequestsOf(second) + 2; ++r)
              for (const FaultKind k : kFaultKinds)
                all.push_back({second, latency, {ends, {end + 1 + r, k}}, first});
          }
  return all;
}

// Runs the schedules on a pool of threads and adds up their verdicts, keeping for each sort of
// trouble the example with the fewest faults.
Figures Explore(const std::vector<Schedule>& schedules, int threads,
                const std::function<void(int)>& progress) {
  Figures f;
  f.schedules = static_cast<int>(schedules.size());
  std::mutex mutex;
  std::atomic<size_t> next{0};
  // The simplest schedule of each verdict and outcome.
  std::map<std::pair<std::string, std::string>, std::pair<size_t, std::string>> simplest;
  const auto begin = std::chrono::steady_clock::now();
  auto work = [&] {
    // The atomic counter gives an index to one thread alone, and a thread stops when its index is
    // past the end. Long runs therefore do not hold up the others.
    for (size_t i = next++; i < schedules.size(); i = next++) {
      const Schedule& s = schedules[i];
      const RunResult r = RunSchedule(s);
      const Verdict v = Judge(s, r);
      // Called outside the lock, so `progress` must stand calls from several threads. It gets the
      // index just run, which is not a count of finished schedules.
      if (progress && (i % 500) == 0) progress(static_cast<int>(i));
      // The run itself is over by now; the lock covers just the tally, or the pool would run one
      // schedule at a time.
      std::lock_guard lock(mutex);
      f.virtualTime += r.virtualTime;
      if (s.faults.empty() && r.waited()) {
        ++f.faultFreeWaits;
        auto& [faults, text] = simplest[{"fault-free wait", ""}];
        if (text.empty()) text = "a fault-free run waited: " + Describe(s) + " -> " + r.outcome;
      }
      if (r.secondWrites != 0) {
        ++f.secondWrites;
        if (s.faults.size() <= 1) ++f.secondWritesOneFault;
        auto& [faults, text] = simplest[{"second write", ""}];
        // A new entry starts with 0 faults and empty text, so the empty text has to be tested as
        // well. Among equals the first to arrive stays, which can differ from one run to the next.
        if (text.empty() || s.faults.size() < faults) {
          faults = s.faults.size();
          text = "second write: " + Describe(s) + " -> " + r.outcome;
        }
      }
      // Waits and second writes are tallied before this, because a run with a correct verdict can
      // still have them.
      if (v == Verdict::kCorrect) continue;
      std::string label = v == Verdict::kFalseSuccess   ? "false success"
                          : v == Verdict::kFalseFailure ? "false failure"
                                                        : "broken";
      if (v == Verdict::kFalseSuccess) {
        ++f.falseSuccesses;
        if (Indistinguishable(s)) {
          ++f.indistinguishable;
          // The longer label is also a key of its own, so the explained false successes do not
          // push out the example of an unexplained one.
          label += " (a stale reply for a request not carried out)";
        }
      }
      if (v == Verdict::kFalseFailure) ++f.falseFailures;
      if (v == Verdict::kBroken) ++f.broken;
      auto& [faults, text] = simplest[{label, r.outcome}];
      if (text.empty() || s.faults.size() < faults) {
        faults = s.faults.size();
        text = label + ": " + Describe(s) + " -> " + r.outcome +
               (r.holdsImage ? " (image in place)" : "") +
               (r.threadsLeft != 0 ? " (threads left)" : "");
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, threads); ++t) pool.emplace_back(work);
  // After the joins the figures and examples are read without the lock.
  for (std::thread& t : pool) t.join();
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  for (const auto& [key, example] : simplest) f.examples.push_back(example.second);
  return f;
}

std::string Report(const std::string& title, const Figures& f) {
  // The line is cut at 511 characters if the title is very long; the examples are added to the
  // string afterwards and keep their full length.
  char line[512];
  std::snprintf(line, sizeof line,
                "%s: %d schedules in %.1f s (%.0f s of simulated time); false successes %d "
                "(%d of them a stale reply standing in for a lost request), false failures %d, "
                "broken %d; second writes %d (%d with at most one fault); fault-free runs that "
                "waited %d\n",
                title.c_str(), f.schedules, f.seconds,
                std::chrono::duration<double>(f.virtualTime).count(), f.falseSuccesses,
                f.indistinguishable, f.falseFailures, f.broken, f.secondWrites,
                f.secondWritesOneFault, f.faultFreeWaits);
  std::string text = line;
  for (const std::string& e : f.examples) text += "  " + e + "\n";
  return text;
}

}  // namespace wqj5::testing_support

// ---------------------------------------------------------------------------------------------
// Interruptions of an update of the whole image.

namespace wqj5::testing_support {

const char* Name(Interruption kind) {
  switch (kind) {
    case Interruption::kPowerLost:
      return "power lost";
    case Interruption::kLinkCut:
      return "link cut";
    case Interruption::kHostAbort:
      return "window closed";
  }
  return "?";
}

std::string Describe(const Interrupted& run) {
  return std::string(Name(run.kind)) + " after request " + std::to_string(run.request) +
         ", latency " + std::to_string(run.latency.count()) + " ms";
}

std::vector<Interrupted> InterruptionSchedules(int stride,
                                               const std::vector<milliseconds>& latencies) {
  // Identity 0, BeginUpdate 1, the erases 2 and 3, blocks 0 to 511 at 4 to 515, the finish 516.
  const int last = kWholeUpdateRequests - 1;
  std::vector<int> requests;
  // The first five and last two requests are taken at any stride. A stride of 100 gives 0 to 4,
  // 100 to 500 by hundreds, 515 and 516: 12 requests, or 36 runs per latency with the three kinds.
  for (int r = 0; r <= last; ++r)
    if (r % std::max(1, stride) == 0 || r <= 4 || r >= last - 1) requests.push_back(r);
  std::vector<Interrupted> all;
  for (const milliseconds latency : latencies)
    for (const int r : requests)
      for (const Interruption kind :
           {Interruption::kPowerLost, Interruption::kLinkCut, Interruption::kHostAbort})
        all.push_back({r, kind, latency});
  return all;
}

namespace {

// The image's size, as the whole plan writes it.
uint32_t WholeImage() { return LocateImage(143).size; }

}  // namespace

// Interrupts a whole update at one request, brings the unit back, then runs a version check and
// another update on it. A hang at one stage skips the stages after it and shows as "hang" in them.
InterruptionResult RunInterrupted(const Interrupted& run) {
  InterruptionResult result;
  SimulatedTime time;
  time.Attach();
  {
    emulator::Options options;
    options.stamps = kStamps;
    options.link.latency = run.latency;
    SimRig rig(time, options, kUpdatePlan);
    std::atomic<bool> signalled{false};
    Fault fault{Request::kIdentity, FaultType::kSignal};
    fault.atRequest = run.request;
    fault.type = run.kind == Interruption::kPowerLost ? FaultType::kPowerLost
                 : run.kind == Interruption::kLinkCut ? FaultType::kLinkCut
                                                      : FaultType::kSignal;
    // Called from the device's side of the exchange, so it does no more than set a flag; this
    // thread does the abort.
    fault.signal = [&signalled] { signalled.store(true); };
    rig.device.AddFault(fault);

    // The interrupted update. The window closing is the host's abort, right after the device
    // received the request.
    UpdateController* controller = &rig.session.controller;
    controller->StartUpdate(rig.window.ports());
    bool ended = EndedOr(time, *controller, signalled);
    // The worker may already be done, as after the finish request. There is then nothing to abort,
    // and the outcome can be "updated", which Recovered allows.
    if (ended && run.kind == Interruption::kHostAbort && controller->WorkerRunning()) {
      // Closing waits for a send under way to finish, which takes the link's time: time moves
      // on meanwhile.
      time.Detach();
      controller->Abort();
      time.Attach();
    }
    // The flag passed here is never set, so this waits for the worker's end alone.
    if (ended) ended = EndedOr(time, *controller, std::atomic<bool>(false));
    result.first = ended ? rig.window.outcome() : "hang";
    result.firstBoxes = static_cast<int>(rig.window.boxes().size());

    // The unit comes back: power returns, the cable is plugged in again, or the window is
    // opened again (a new session on the same ports).
    rig.device.PowerOn();
    rig.device.RestoreLink();
    FakeWindow window;
    std::optional<UpdateSession> reopened;
    // Only a closed window needs a new session. After lost power or a cut link the same session
    // has to recover by itself.
    if (run.kind == Interruption::kHostAbort && ended) {
      time.Detach();
      // The old session's worker is finished before a second session opens on the same ports.
      controller->WaitForWorker();
      rig.session.controller.Abort();
      time.Attach();
      reopened.emplace(window, rig.bus, rig.clock, FirmwareSource().AllowStandIns(true),
                       kUpdatePlan);
      window.SetSelections(PortName(reopened->in, rig.device.inPortId()),
                           PortName(reopened->out, rig.device.outPortId()),
                           reopened->in.GetPortKey(rig.device.inPortId()),
                           reopened->out.GetPortKey(rig.device.outPortId()));
      reopened->Start();
      // From here on the steps are the same for the old session and the new one.
      controller = &reopened->controller;
    }
    FakeWindow& shown = reopened ? window : rig.window;
    const size_t boxesBefore = shown.boxes().size();
    if (ended) {
      controller->StartVersionCheck(shown.ports());
      ended = EndedOr(time, *controller, std::atomic<bool>(false));
    }
    result.check = ended ? shown.outcome() : "hang";
    // Has to be read before the next update, which changes the flash that the report described.
    result.reportTrue = ReportTrue(shown, rig.device);
    if (ended) {
      controller->StartUpdate(shown.ports());
      ended = EndedOr(time, *controller, std::atomic<bool>(false));
    }
    result.second = ended ? shown.outcome() : "hang";
    result.laterBoxes = static_cast<int>(shown.boxes().size() - boxesBefore);
    // Measured over the whole image, unlike the four blocks that HoldsImage takes by default.
    result.holdsImage = HoldsImage(rig.device, WholeImage());
    if (!ended) controller->Abort();
    time.Detach();
    controller->WaitForWorker();
    // The reopened session uses the rig's bus and clock, so it goes while they still exist and
    // before the threads are counted.
    reopened.reset();
  }
  result.threadsLeft = time.threads();
  return result;
}

bool Recovered(const Interrupted& run, const InterruptionResult& r) {
  // The interrupted update reports a failure; the window closing reports nothing at all, unless
  // the update had already ended (the finish answered at the instant the window closed). The
  // version check shows what the flash holds; the next update puts the image in place.
  const bool firstRight = run.kind == Interruption::kHostAbort
                              ? (r.first.empty() || r.first == "updated") && r.firstBoxes == 0
                              : r.first.starts_with("failed ") && r.firstBoxes == 1;
  // The one later box is the version report; the update that follows must succeed without showing
  // any.
  return firstRight && r.check.starts_with("report ") && r.reportTrue && r.second == "updated" &&
         r.laterBoxes == 1 && r.holdsImage && r.threadsLeft == 0;
}

// Shares out the runs as Explore does, but takes the lock just for runs that did not recover.
InterruptionFigures ExploreInterruptions(const std::vector<Interrupted>& runs, int threads) {
  InterruptionFigures f;
  f.runs = static_cast<int>(runs.size());
  std::mutex mutex;
  std::atomic<size_t> next{0};
  const auto begin = std::chrono::steady_clock::now();
  auto work = [&] {
    for (size_t i = next++; i < runs.size(); i = next++) {
      const InterruptionResult r = RunInterrupted(runs[i]);
      if (Recovered(runs[i], r)) continue;
      std::lock_guard lock(mutex);
      ++f.notRecovered;
      // Five examples are kept at most, while notRecovered goes on counting and decides the
      // program's exit status.
      if (f.examples.size() < 5)
        f.examples.push_back(Describe(runs[i]) + ": " + (r.first.empty() ? "(nothing)" : r.first) +
                             "; " + r.check + "; " + r.second +
                             (r.holdsImage ? "" : " (image not in place)") +
                             (r.reportTrue ? "" : " (report not what the flash holds)"));
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, threads); ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return f;
}

std::string Report(const std::string& title, const InterruptionFigures& f) {
  char line[256];
  std::snprintf(line, sizeof line, "%s: %d runs in %.1f s; not recovered %d\n", title.c_str(),
                f.runs, f.seconds, f.notRecovered);
  std::string text = line;
  for (const std::string& e : f.examples) text += "  " + e + "\n";
  return text;
}

}  // namespace wqj5::testing_support
