// Matches the device's replies to the worker's requests.
//
// The device's replies carry no request number, so a reply is matched by three rules:
// - by kind: a wait takes only the kind of reply that its request can have;
// - by time: a wait takes only a reply that arrived after its request was about to go out
//   (Expect drops what came before);
// - by account: every send owes one reply, and a reply pays the oldest reply owed of its kind.
//   A reply that pays a debt of an earlier request is dropped, not taken for the current one.
//   For requests matched by round trip (the blocks and the read-back's reads, which are sent
//   again when their reply does not come), a reply that arrives within the link's usual round
//   trip after the latest send pays that send, whatever older debt is still owed: it is that
//   send's answer, and an older debt whose reply was probably lost must not take it.
// Sends of one subject (the same block sent again, the identity question asked again) answer
// one another: a reply to any of them answers the subject.
// A new subject of a request matched in order writes the earlier debts off. One matched by round
// trip keeps them, to tell late replies from its own, and waits briefly (Drain) for those of the
// current operation, so that a reply only a little late is not taken for the new subject's. No
// request waits for a debt of an earlier operation.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/midi/midi_transport.h"
#include "platform/threads/clock.h"
#include "protocol/messages.h"

namespace wqj5 {

// Which requests a device reply can answer.
enum class ReplyKind : uint8_t {
  kIdentity,     // IdentityReply: an IdentityRequest
  kAcknowledge,  // Acknowledge or SuccessReply: BeginUpdate, EraseRegion, WriteBlock, FinishUpdate
  kRead,         // a command-60 message: a ReadMemory
};
constexpr size_t kReplyKindCount = 3;

// What the dispatcher made of one reply.
struct Reply {
  ReplyStatus status = ReplyStatus::kOk;
  uint8_t model = 0;  // kIdentity: the device's model byte
};

// What a request came to: the device's reply, no reply within the wait, an abort (the window is
// closing), or a request that the output port did not take.
struct Answer {
  enum class Kind : uint8_t { kReply, kTimedOut, kAborted, kNotSent };
  Kind kind = Kind::kTimedOut;
  Reply reply;  // kReply only
  // kTimedOut and kNotSent: the system says that a port of the device has gone (unplugged), so
  // no reply can come to a request sent again.
  bool portGone = false;
  // kNotSent: why the port did not take the request.
  platform::MidiError sendError = platform::MidiError::kNone;

  static Answer Of(Reply r) { return {Kind::kReply, r}; }
  static Answer Aborted() { return {Kind::kAborted, {}}; }
  bool replied() const { return kind == Kind::kReply; }
  bool aborted() const { return kind == Kind::kAborted; }
  explicit operator bool() const { return replied(); }
  const Reply* operator->() const { return &reply; }
};

class ReplyLedger {
 public:
  // Whether the next request repeats the current one of its kind or asks something new.
  enum class Subject { kNew, kRepeat };
  // How a reply is matched to a request of the current subject when older debts are owed: in
  // the order of the debts, or by the round trip of the latest send.
  enum class Match { kInOrder, kByRoundTrip };

  // A reply arriving within this much (in the program's time) beyond twice the usual round
  // trip after the latest send is that send's reply.
  static constexpr std::chrono::milliseconds kRoundTripMargin{50};
  // The window is never shorter than this much real time: the system's scheduling delays are
  // the same whatever the program's time scale.
  static constexpr std::chrono::milliseconds kRoundTripFloor{20};
  // A debt of an earlier subject is forgotten this many of its waits after its send: a reply
  // that late is not expected any more, and the debt would only take a slow reply of a later
  // request.
  static constexpr int kForgetAfterWaits = 4;
  // How long after the latest subject's answer the replies still owed to its other sends are
  // awaited before a new subject is asked.
  static constexpr std::chrono::milliseconds kDrainAfterAnswer{250};
  // The usual round trip is the median of this many latest measured ones.
  static constexpr size_t kRoundTripSamples = 8;

  // The dispatcher: a reply of `kind` arrived. `interpret` gives its Reply and runs only when
  // the reply is kept for a wait (not when it pays an earlier request's debt), under the
  // ledger's lock, so that what it stores belongs to the kept reply.
  template <typename Interpret>
  void Post(ReplyKind kind, Interpret interpret) {
    {
      std::lock_guard lock(mutex_);
      const Admission admitted = Admit(kind);
      if (admitted == Admission::kDropped) return;
      const Reply reply = interpret();
      Deliver(kind, reply);
      // A reply of the wrong kind that nothing owed and that carries a bad status ends an
      // identity or read wait: the device refuses what it was asked.
      if (admitted == Admission::kStray && reply.status != ReplyStatus::kOk && awaited_ &&
          *awaited_ != ReplyKind::kAcknowledge && *awaited_ != kind)
        Deliver(*awaited_, reply);
    }
    // Outside the lock, so that the waiter does not wake only to wait for it.
    if (held_.load()) {
      heldBack_.store(true);
    } else {
      changed_.notify_all();
    }
  }

  // While one lives, the dispatcher's posts wake no waiter until it ends: the dispatcher frees
  // the message it is handling first, so a woken worker finds nothing left to settle.
  class NoticeHold {
   public:
    explicit NoticeHold(ReplyLedger& ledger) : ledger_(ledger) { ledger_.held_.store(true); }
    ~NoticeHold() {
      ledger_.held_.store(false);
      if (ledger_.heldBack_.exchange(false)) ledger_.changed_.notify_all();
    }
    NoticeHold(const NoticeHold&) = delete;
    NoticeHold& operator=(const NoticeHold&) = delete;

   private:
    ReplyLedger& ledger_;
  };

  // An operation begins: the debts of earlier ones are never waited for.
  void BeginOperation();

  // Before the first request of a new subject matched by round trip: waits until the replies
  // still owed to the other sends of the latest subject of `kind` in this operation have come,
  // or kDrainAfterAnswer has passed since its answer; those that have not come stay owed.
  // False when aborted.
  [[nodiscard]] bool Drain(ReplyKind kind, const platform::Clock& clock);

  // The worker, right before it sends a request of `kind` that it will wait `wait` for: drops
  // what has arrived of that kind, runs `alsoClear` (under the lock, so no reply slips in
  // between), and owes one reply. `clock` outlives the ledger's use of it.
  void Expect(ReplyKind kind, std::chrono::milliseconds wait, Subject subject,
              const platform::Clock& clock, const std::function<void()>& alsoClear = {},
              Match match = Match::kInOrder);

  // The request last expected of `kind` did not go out: it owes nothing.
  void Unsent(ReplyKind kind);
  // Waits for the next reply of `kind` that arrived since the last Expect: kAborted once
  // aborted; kTimedOut on a time-out, after which the debts of earlier subjects, which have
  // now had a whole wait more, are written off.
  Answer Wait(ReplyKind kind, std::chrono::milliseconds timeout, const platform::Clock& clock);

  // Every wait from now on returns kAborted at once.
  void Abort();

  // Replies of `kind` that arrived while nothing was owed: duplicates and unsolicited replies.
  uint64_t strays(ReplyKind kind) const;
  // Replies of `kind` owed to requests sent so far.
  size_t owed(ReplyKind kind) const;

 private:
  struct Debt {
    uint64_t subject;
    std::chrono::milliseconds wait;
    platform::Clock::TimePoint sentAt;
    Match match;
    uint64_t operation;
  };
  struct Account {
    uint64_t subject = 0;  // the subject of the latest request
    std::deque<Debt> owed;
    std::deque<Reply> arrived;  // kept since the last Expect, oldest first
    uint64_t strays = 0;
    // Round trips of replies to the latest send, newest last.
    std::deque<platform::Clock::Duration> roundTrips;
    // When the latest request was about to go out.
    platform::Clock::TimePoint latestSentAt{};
    // When the latest reply taken for the current subject arrived.
    std::optional<platform::Clock::TimePoint> answeredAt;
  };
  // At most this many debts and kept replies are remembered per kind; older ones are forgotten.
  static constexpr size_t kMaxRemembered = 64;

  enum class Admission { kPaid, kStray, kDropped };
  // Caller holds mutex_. Pays a debt: kDropped when it was an earlier subject's.
  Admission Admit(ReplyKind kind);
  void Deliver(ReplyKind kind, Reply reply);
  // How long after the latest send a reply is taken for that send's.
  platform::Clock::Duration RoundTripWindow(const Account& account, const Debt& latest) const;
  Account& account(ReplyKind kind) { return accounts_[static_cast<size_t>(kind)]; }
  const Account& account(ReplyKind kind) const { return accounts_[static_cast<size_t>(kind)]; }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Account, kReplyKindCount> accounts_{};
  std::optional<ReplyKind> awaited_;  // the kind of the latest request
  uint64_t operation_ = 0;
  const platform::Clock* clock_ = nullptr;  // the latest request's
  bool aborted_ = false;
  std::atomic<bool> held_{false};
  std::atomic<bool> heldBack_{false};
};

}  // namespace wqj5
