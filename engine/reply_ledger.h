// Matches the device's replies to the worker's requests.
//
// The device's replies carry no request number, so a reply is matched by three rules:
// - by kind: a wait takes only the kind of reply that its request can have;
// - by time: a wait takes only a reply that arrived after its request was about to go out
//   (Expect drops what came before);
// - by account: every send owes one reply, and a reply pays the oldest reply owed of its kind.
//   A reply that pays a debt of an earlier request is dropped, not taken for the current one.
//   Before a request of a new subject, the debts of earlier ones are awaited (Drain).
// Sends of one subject (the same block sent again, the identity question asked again) answer
// one another: a reply to any of them answers the subject.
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

#include "platform/clock.h"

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
  int32_t status = 0;  // a replyStatus value
  uint8_t model = 0;   // kIdentity: the device's model byte
};

// What a request came to: the device's reply, no reply within the wait, an abort (the window is
// closing), or a request that the output port did not take.
struct Answer {
  enum class Kind : uint8_t { kReply, kTimedOut, kAborted, kNotSent };
  Kind kind = Kind::kTimedOut;
  Reply reply;  // kReply only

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

  // The dispatcher: a reply of `kind` arrived. `interpret` gives its Reply and runs only when
  // the reply is kept for a wait (not when it pays an earlier request's debt), under the
  // ledger's lock, so that what it stores belongs to the kept reply.
  template <typename Interpret>
  void Post(ReplyKind kind, Interpret interpret) {
    {
      std::lock_guard lock(mutex_);
      if (!Admit(kind)) return;
      Deliver(kind, interpret());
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

  // The worker, right before it sends a request of `kind` that it will wait `wait` for: drops
  // what has arrived of that kind, runs `alsoClear` (under the lock, so no reply slips in
  // between), and owes one reply.
  void Expect(ReplyKind kind, std::chrono::milliseconds wait, Subject subject,
              const platform::Clock& clock, const std::function<void()>& alsoClear = {});

  // The request last expected of `kind` did not go out: it owes nothing.
  void Unsent(ReplyKind kind);
  // Waits for the next reply of `kind` that arrived since the last Expect: kAborted once
  // aborted; kTimedOut on a time-out, after which the debts of earlier subjects, already
  // awaited once by Drain and now by a whole wait, are written off.
  Answer Wait(ReplyKind kind, std::chrono::milliseconds timeout, const platform::Clock& clock);

  // Before the first request of a new subject: waits for each reply still owed of `kind`, each
  // at most its request's own wait counted from when that wait ended. One that does not come is
  // written off, or, with `keepOverdue`, left owed until a later wait times out (for requests
  // that are sent again on a time-out, where that costs one more wait rather than a failure);
  // not again, though, for a subject that such a kept debt may have cost its reply.
  // False when aborted.
  bool Drain(ReplyKind kind, bool keepOverdue, const platform::Clock& clock);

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
    // When the reply stops being awaited; set when its request's wait ends.
    std::optional<platform::Clock::TimePoint> dueBy;
  };
  struct Account {
    uint64_t subject = 0;  // the subject of the latest request
    std::deque<Debt> owed;
    std::deque<Reply> arrived;  // kept since the last Expect, oldest first
    uint64_t strays = 0;
    // A subject during whose requests a reply paid an earlier subject's debt: that may have been
    // its own reply, so its own leftover debts are not kept in turn.
    std::optional<uint64_t> suspect;
  };
  // At most this many debts and kept replies are remembered per kind; older ones are forgotten.
  static constexpr size_t kMaxRemembered = 64;

  // Caller holds mutex_. Pays the oldest debt; false when it was an earlier subject's.
  bool Admit(ReplyKind kind);
  void Deliver(ReplyKind kind, Reply reply);
  // The current subject's debts are no longer awaited by its wait from `now` on.
  static void MarkOverdue(Account& account, platform::Clock::TimePoint now,
                          const platform::Clock& clock);
  Account& account(ReplyKind kind) { return accounts_[static_cast<size_t>(kind)]; }
  const Account& account(ReplyKind kind) const { return accounts_[static_cast<size_t>(kind)]; }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Account, kReplyKindCount> accounts_{};
  bool aborted_ = false;
  std::atomic<bool> held_{false};
  std::atomic<bool> heldBack_{false};
};

}  // namespace wqj5
