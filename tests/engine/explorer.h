// The fault explorer: runs the real engine against the emulated device on simulated time, once
// for each schedule of faults, and judges each run.
//
// A schedule places up to a few faults on the requests of one operation, by their place in the
// order the device receives them, on a link with a given latency. The plan is small (an erase
// and a 4-block image) so that every schedule of up to two faults can be run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wqj5::testing_support {

enum class FaultKind {
  kRequestLost,             // the request never reaches the device
  kReplyLost,               // carried out; its reply never reaches the updater
  kLateHalf,                // the reply comes half its wait late
  kLateOneAndHalf,          // ... one and a half times its wait late
  kLateThree,               // ... three times its wait late
  kDuplicated,              // the reply comes twice
  kUnsolicitedSuccess,      // a SuccessReply comes half the request's wait after its reply
  kUnsolicitedAcknowledge,  // an Acknowledge (status 0) likewise
  kBadStatus,               // not carried out; answered by an Acknowledge with status 2
  kNotice,                  // a device notice comes just before the reply
};
inline constexpr FaultKind kFaultKinds[] = {
    FaultKind::kRequestLost,        FaultKind::kReplyLost,
    FaultKind::kLateHalf,           FaultKind::kLateOneAndHalf,
    FaultKind::kLateThree,          FaultKind::kDuplicated,
    FaultKind::kUnsolicitedSuccess, FaultKind::kUnsolicitedAcknowledge,
    FaultKind::kBadStatus,          FaultKind::kNotice};
const char* Name(FaultKind kind);

enum class Operation {
  kUpdate,          // the window's Execute
  kUpdateReadBack,  // the update with its read-back before the finish
  kVersionCheck,
};
const char* Name(Operation operation);

struct Placement {
  int request;  // the device's n-th request, from 0
  FaultKind kind;
};

struct Schedule {
  Schedule() = default;
  Schedule(Operation judged, std::chrono::milliseconds linkLatency, std::vector<Placement> placed,
           std::optional<Operation> first = std::nullopt)
      : operation(judged), latency(linkLatency), faults(std::move(placed)), before(first) {}

  Operation operation = Operation::kUpdate;  // the operation judged
  std::chrono::milliseconds latency{0};
  // When not 0, the link moves messages in periods of kJitterPeriod, as JACK does: each message
  // takes `latency` plus 0 to 2 periods more (drawn with this seed) and arrives at a period's
  // start, so that round trips differ by whole periods and replies may arrive together.
  uint32_t jitterSeed = 0;
  // Faults by the device's n-th request, counted over both operations when there are two.
  std::vector<Placement> faults;
  // An operation run first on the same session, which one of the faults makes fail.
  std::optional<Operation> before;
};
std::string Describe(const Schedule& schedule);

inline constexpr std::chrono::microseconds kJitterPeriod{10667};  // 2048 frames at 192 kHz
// `schedules` again, each on a jittered link with a seed of its own.
std::vector<Schedule> Jittered(std::vector<Schedule> schedules);

struct RunResult {
  std::string outcome;      // "updated", "failed <text>", "report <text>", or "hang"
  int failureBoxes = 0;     // error boxes shown
  bool holdsImage = false;  // the written region holds the image, the rest of the erase is erased
  bool reportTrue = false;  // a report's lines are those of the device
  // The device received each block once and acknowledged it once, and no fault touched the
  // finish: nothing that was sent gave a reason to fail.
  bool blocksAcknowledgedOnce = false;
  // WriteBlocks sent after the host had received a status-0 acknowledgement of an earlier send
  // of the same block in the same operation.
  int secondWrites = 0;
  int threadsLeft = 0;  // threads of the run still there after it was taken down
  // Pauses after a failed request (a time-out or a refusal), and the longest time from a
  // block's acknowledgement reaching the host to the next block leaving it: both 0 in a run
  // that waited for nothing but its replies.
  int retryPauses = 0;
  std::chrono::microseconds largestBlockGap{0};
  bool waited() const;
  std::chrono::nanoseconds virtualTime{0};
  std::vector<std::string> received;  // what the device received: "<µs> <kind>"
};

// Runs one schedule, from building the session to taking it down; the host's sends complete
// `sendDoneAfter` after the device has handled them.
RunResult RunSchedule(const Schedule& schedule,
                      std::chrono::milliseconds sendDoneAfter = std::chrono::milliseconds(0));

// How a run came out, against what the device holds.
enum class Verdict {
  kCorrect,       // success with the image in place, or a failure with the image not in place
  kFalseFailure,  // failed although every block was acknowledged once
  kFalseSuccess,  // succeeded without the image in place, or reported a value it does not hold
  kBroken,        // a hang, a thread left, or not exactly one failure text
};
Verdict Judge(const Schedule& schedule, const RunResult& result);

// A false success that no reply of the protocol lets the updater tell from a true one: a
// request is not carried out (lost on the way, or refused with a bad status, after which the
// updater awaits a further answer), and an earlier reply that nothing is owed any more (late
// beyond its drain, duplicated, or unsolicited) arrives while its answer is awaited. An
// Acknowledge names no request, so nothing tells the two apart.
bool Indistinguishable(const Schedule& schedule);

// The schedules of `operation`: every placement of 1 to `maxFaults` faults, each on its own
// request among the first `requests`, for each latency.
std::vector<Schedule> AllSchedules(Operation operation, int maxFaults, int requests,
                                   const std::vector<std::chrono::milliseconds>& latencies);
// How many requests the operation's fault-free run makes.
int RequestsOf(Operation operation);
// Two operations in a row: the first ends in a failure, by one fault (a request lost, its reply
// lost, late beyond the request's wait, or refused) on each request that ends it when hit; the
// second runs with no fault or one among its first `requests` of its own, and is judged. For
// the update and the version check, in each order.
std::vector<Schedule> TwoOperationSchedules(
    const std::vector<std::chrono::milliseconds>& latencies);

struct Figures {
  int schedules = 0;
  int falseSuccesses = 0;
  int indistinguishable = 0;  // of the false successes
  int falseFailures = 0;
  int broken = 0;
  int secondWrites = 0;          // schedules in which an acknowledged block was sent again
  int secondWritesOneFault = 0;  // of them, those with at most one fault
  int faultFreeWaits = 0;        // fault-free runs that waited out a wait
  double seconds = 0;            // real time
  std::chrono::nanoseconds virtualTime{0};
  // The simplest schedule of each finding, by verdict, with its outcome.
  std::vector<std::string> examples;
};
// Runs `schedules` on `threads` threads, calling `progress` now and then.
Figures Explore(const std::vector<Schedule>& schedules, int threads,
                const std::function<void(int done)>& progress = {});
std::string Report(const std::string& title, const Figures& figures);

// Interruptions of an update of the whole image, right after the device received one of its
// requests: the device loses power (its ports leave the system with it), the link is cut with
// the device powered, or the window closes (the host's abort). Then, with the unit back (power
// on, the cable in again, or the window opened again), a version check and an update on the
// same unit.
enum class Interruption { kPowerLost, kLinkCut, kHostAbort };
const char* Name(Interruption kind);

// The requests of an update of the whole image: identity, BeginUpdate, two erases, 512 blocks
// and the finish.
inline constexpr int kWholeUpdateRequests = 517;

struct Interrupted {
  int request;  // from 0, in the order the device receives them
  Interruption kind;
  std::chrono::milliseconds latency{0};
};
std::string Describe(const Interrupted& run);
// Every `stride`-th request, always with the identity, BeginUpdate, both erases, blocks 0 and 511
// and the finish; each kind of interruption; each latency.
std::vector<Interrupted> InterruptionSchedules(
    int stride, const std::vector<std::chrono::milliseconds>& latencies);

struct InterruptionResult {
  std::string first;        // the interrupted update's outcome; empty when nothing was reported
  int firstBoxes = 0;       // boxes it showed
  std::string check;        // the version check's outcome
  bool reportTrue = false;  // the report's lines are the stamps the flash holds
  std::string second;       // the next update's outcome
  int laterBoxes = 0;       // boxes of the check and the next update
  bool holdsImage = false;  // MAIN holds the image afterwards
  int threadsLeft = 0;
};
InterruptionResult RunInterrupted(const Interrupted& run);
// The interrupted update reported a failure (nothing, when the window closed, unless it had
// already ended), the version check
// showed what the flash holds, and the next update put the image in place.
bool Recovered(const Interrupted& run, const InterruptionResult& result);

struct InterruptionFigures {
  int runs = 0;
  int notRecovered = 0;
  double seconds = 0;
  std::vector<std::string> examples;  // the first runs that did not recover
};
InterruptionFigures ExploreInterruptions(const std::vector<Interrupted>& runs, int threads);
std::string Report(const std::string& title, const InterruptionFigures& figures);

}  // namespace wqj5::testing_support
