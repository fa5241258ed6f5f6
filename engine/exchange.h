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
#include <string>

#include "engine/exchange_state.h"
#include "engine/operation_event.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "platform/files/trace_log.h"
#include "platform/threads/clock.h"

namespace wqj5 {

// What a step of an operation came to: done; aborted (the window is closing, and nothing more
// reaches it); or failed, with the string-table text that says so, whether the stage and status
// lines are cleared after it, and where the failure was found when that is known.
struct StepOutcome {
  enum class Kind { kDone, kAborted, kFailed };
  Kind kind = Kind::kDone;
  int stringId = 0;
  bool clearDisplay = false;
  std::string where;
  // The program's own line on the cause and what the owner can do, when it knows one.
  std::string cause;

  static StepOutcome Done() { return {}; }
  static StepOutcome Aborted() { return {Kind::kAborted, 0, false, {}, {}}; }
  static StepOutcome Failed(int stringId, bool clearDisplay = false, std::string where = {},
                            std::string cause = {}) {
    return {Kind::kFailed, stringId, clearDisplay, std::move(where), std::move(cause)};
  }
  bool done() const { return kind == Kind::kDone; }
};

// The line that names why the port did not take a request, and what the owner can do: for an
// answer of kind kNotSent whose port refused it (not one whose device has gone, which the
// step's own text covers); empty otherwise.
std::string RefusalCause(const Answer& answer);
// The owner's words for a port that another program holds (a Windows MIDI port is one
// program's at a time).
std::string PortHeldElsewhereText();
// The owner's words for a port that this program's own earlier send still holds (WinMM: a send
// the driver did not give back, left to it without a reset).
std::string HeldByEarlierSendText();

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

  // Traces each answer and each reported event, in lines that begin with `name`. Set before an
  // operation starts; `trace` outlives the exchange.
  void SetTrace(platform::TraceLog* trace, std::string name);
  // Called before each pause, with its nominal length. For tests.
  void SetPauseObserver(std::function<void(std::chrono::milliseconds)> observer);

  ExchangeState& state() { return state_; }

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
  std::atomic<bool> aborted_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
  std::function<void(std::chrono::milliseconds)> pauseObserver_;
};

}  // namespace wqj5
