// One request to the device and the wait for its reply, as every operation makes them: the
// rules of each request, the settling of what has already arrived, the pauses between
// requests, the trace of every answer, and the abort that ends all of it when the window closes.
// It also carries the operation's events to whoever shows them, and to the trace.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "engine/exchange_state.h"
#include "engine/operation_event.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "platform/files/trace_log.h"
#include "platform/threads/clock.h"

namespace wqj5 {

// What a step of an operation came to: done; aborted (the window is closing, and nothing more
// reaches it); or failed, at which request, why, and where when that is known.
struct StepOutcome {
  enum class Kind { kDone, kAborted, kFailed };
  Kind kind = Kind::kDone;
  Request request = Request::kIdentity;
  Reason failure = Reason::kNone;
  int unitStatus = 0;
  // Why the service did not take the request, when that is the failure and the service said.
  platform::MidiError serviceError = platform::MidiError::kNone;
  std::optional<BlockAt> block;

  static StepOutcome Done() { return {}; }
  static StepOutcome Aborted() {
    StepOutcome outcome;
    outcome.kind = Kind::kAborted;
    return outcome;
  }
  static StepOutcome Failed(Request request, Reason failure) {
    StepOutcome outcome;
    outcome.kind = Kind::kFailed;
    outcome.request = request;
    outcome.failure = failure;
    return outcome;
  }
  // The unit answered `request` with `status`, which is not OK.
  static StepOutcome Status(Request request, ReplyStatus status) {
    StepOutcome outcome = Failed(request, Reason::kUnitStatus);
    outcome.unitStatus = static_cast<int>(status);
    return outcome;
  }
  // `request` got no reply: the service did not take it (and why), the port has gone, or the
  // wait ended.
  static StepOutcome NoAnswer(Request request, const Answer& answer);
  bool done() const { return kind == Kind::kDone; }
};

// An event's line in a trace.
using EventLine = std::string (*)(const OperationEvent& event);

// A step fails once this many requests in a row were not taken by the port for the same
// reason: a service that refuses a message at once refuses it again.
inline constexpr int kRefusalBound = 3;

// One request: which reply it takes, how long it waits, whether it repeats the previous request
// of its kind, and how its reply is told from late replies to earlier sends.
struct RequestRules {
  ReplyKind kind;
  std::chrono::milliseconds wait;
  ReplyLedger::Subject subject = ReplyLedger::Subject::kNew;
  ReplyLedger::Match match = ReplyLedger::Match::kInOrder;
};

class Exchange {
 public:
  Exchange(OperationObserver& observer, MidiInPort& in, MidiOutPort& out, ExchangeState& state,
           const platform::Clock& clock);

  // Sends a request with `send` (a sender: MessageSent tells its answer) and waits for its
  // reply. Before the send, what has arrived is dropped, with `alsoClear`. A request the port
  // does not take is kNotSent at once, without a wait. A request that is not answered (a wait
  // that ends without a reply, a send not taken) tells whether a port of the device has left
  // the system meanwhile, as a pulled cable makes it.
  Answer Request(const RequestRules& rules, const std::function<int32_t()>& send,
                 const std::function<void()>& alsoClear = {});
  // Waits for a further reply to the request last sent.
  Answer WaitAgain(ReplyKind kind, std::chrono::milliseconds timeout);
  // Finishes the messages that have already arrived.
  void Settle();
  // Pauses the worker; false when the pause was cut short by an abort.
  bool Pause(std::chrono::milliseconds duration);

  // Tells the observer of `event`, and the trace; nothing once aborted.
  void Report(const OperationEvent& event);
  // Tells the observer only: an operation's start and end (Busy), and refusals, which the trace
  // leaves out.
  void ReportUntraced(const OperationEvent& event);

  // The window is closing: every later wait and pause returns at once, and nothing more is
  // reported.
  void Abort();
  bool aborted() const { return aborted_.load(); }

  // Traces each answer and each reported event, in lines that begin with `name`; `line` gives an
  // event's line (a program gives its own words). Set before an operation starts; `trace`
  // outlives the exchange.
  void SetTrace(platform::TraceLog* trace, std::string name, EventLine line = &Describe);
  // Called before each pause, with its nominal length. For tests.
  void SetPauseObserver(std::function<void(std::chrono::milliseconds)> observer);
  // Called as the worker begins to wait for each reply, once its request has gone and what it
  // shows meanwhile has been reported. Set before an operation starts. For tests.
  void SetWaitObserver(std::function<void(ReplyKind)> observer) {
    waitObserver_ = std::move(observer);
  }

  ExchangeState& state() { return state_; }
  // The step last begun.
  Phase phase() const { return phase_.load(); }

 private:
  void TraceAnswer(ReplyKind kind, const Answer& answer, std::chrono::milliseconds wait);
  // Whether the system says that a port of the device has gone: a send failed for that reason,
  // or a port is no longer listed.
  bool PortGone(bool sendFailed) const;

  OperationObserver& observer_;
  MidiInPort& in_;
  MidiOutPort& out_;
  ExchangeState& state_;
  const platform::Clock& clock_;
  platform::TraceLog* trace_ = nullptr;
  std::string traceName_;
  EventLine traceLine_ = &Describe;
  std::atomic<Phase> phase_{Phase::kIdentify};
  std::atomic<bool> aborted_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
  std::function<void(std::chrono::milliseconds)> pauseObserver_;
  std::function<void(ReplyKind)> waitObserver_;
};

}  // namespace wqj5
