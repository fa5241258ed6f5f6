#include "engine/reply_ledger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "engine/exchange_state.h"

namespace wqj5 {
namespace {

// Statuses as the tables write them; -1 stands for no reply.
constexpr int32_t kOk = static_cast<int32_t>(ReplyStatus::kOk);
constexpr int32_t kBadData = static_cast<int32_t>(ReplyStatus::kBadData);

using std::chrono::milliseconds;
using Subject = ReplyLedger::Subject;

constexpr milliseconds kWait{1000};

class LedgerTest : public testing::Test {
 protected:
  void Expect(ReplyKind kind, Subject subject = Subject::kNew) {
    ledger.Expect(kind, kWait, subject, clock);
  }
  void Post(ReplyKind kind, int32_t status = kOk) {
    ledger.Post(kind, [status] { return Reply{static_cast<ReplyStatus>(status)}; });
  }
  // The reply a wait takes at once, or -1 when none is there.
  int32_t Take(ReplyKind kind) {
    const auto r = ledger.Wait(kind, milliseconds(0), clock);
    return r ? static_cast<int32_t>(r->status) : -1;
  }
  bool TimesOut(ReplyKind kind) {
    return ledger.Wait(kind, kWait, clock).kind == Answer::Kind::kTimedOut;
  }

  const platform::Clock clock = platform::Clock::ScaledDown(10);
  ReplyLedger ledger;
};

TEST_F(LedgerTest, AWaitTakesOnlyItsOwnKindArrivedAfterItsRequest) {
  Post(ReplyKind::kAcknowledge, 7);  // before any request: dropped by the next Expect
  Expect(ReplyKind::kRead);
  Post(ReplyKind::kAcknowledge);
  Post(ReplyKind::kIdentity);
  EXPECT_EQ(Take(ReplyKind::kRead), -1);
  Post(ReplyKind::kRead, kBadData);
  EXPECT_EQ(Take(ReplyKind::kRead), kBadData);

  Expect(ReplyKind::kAcknowledge);
  EXPECT_EQ(Take(ReplyKind::kAcknowledge), -1) << "took a reply that came before the request";
  Post(ReplyKind::kAcknowledge, 11);
  EXPECT_EQ(Take(ReplyKind::kAcknowledge), 11);
}

// A request's reply comes only after the next request has gone out, later than that one's
// usual round trip: it pays its own request's debt and is dropped, and the next request's own
// reply is the one taken.
TEST_F(LedgerTest, ALateReplyPaysItsOwnRequestAndIsNotTakenForTheNext) {
  const auto read = [&] {
    ledger.Expect(ReplyKind::kRead, kWait, Subject::kNew, clock, {},
                  ReplyLedger::Match::kByRoundTrip);
  };
  read();
  EXPECT_TRUE(TimesOut(ReplyKind::kRead));
  read();
  std::this_thread::sleep_for(milliseconds(100));
  Post(ReplyKind::kRead, 3);  // the first request's reply
  EXPECT_EQ(Take(ReplyKind::kRead), -1);
  Post(ReplyKind::kRead, 0);
  EXPECT_EQ(Take(ReplyKind::kRead), 0);
  EXPECT_EQ(ledger.owed(ReplyKind::kRead), 0U);
  EXPECT_EQ(ledger.strays(ReplyKind::kRead), 0U);
  Post(ReplyKind::kRead);  // nothing owed: a duplicate
  EXPECT_EQ(ledger.strays(ReplyKind::kRead), 1U);
}

// Sends of one subject answer one another: the first reply to come is taken.
TEST_F(LedgerTest, ARepeatedRequestTakesTheReplyOfAnEarlierSend) {
  Expect(ReplyKind::kAcknowledge);
  EXPECT_TRUE(TimesOut(ReplyKind::kAcknowledge));
  Expect(ReplyKind::kAcknowledge, Subject::kRepeat);
  Post(ReplyKind::kAcknowledge);
  EXPECT_EQ(Take(ReplyKind::kAcknowledge), kOk);
  EXPECT_EQ(ledger.owed(ReplyKind::kAcknowledge), 1U);
}

// Blocks are matched by round trip: block 1's first request was lost, and its re-send's reply
// pays the re-send, not the first send. Block 2's reply, at the usual round trip, is block 2's
// although the first send of block 1 is still owed; a reply long after block 2 went out pays
// that old debt and is dropped.
TEST_F(LedgerTest, AReplyAtTheUsualRoundTripPaysTheLatestSend) {
  const auto block = [&](Subject subject) {
    ledger.Expect(ReplyKind::kAcknowledge, kWait, subject, clock, {},
                  ReplyLedger::Match::kByRoundTrip);
  };
  block(Subject::kNew);  // block 0, answered: the round trip is measured
  Post(ReplyKind::kAcknowledge);
  ASSERT_EQ(Take(ReplyKind::kAcknowledge), kOk);
  block(Subject::kNew);  // block 1, lost
  ASSERT_TRUE(TimesOut(ReplyKind::kAcknowledge));
  block(Subject::kRepeat);
  Post(ReplyKind::kAcknowledge);
  ASSERT_EQ(Take(ReplyKind::kAcknowledge), kOk);
  EXPECT_EQ(ledger.owed(ReplyKind::kAcknowledge), 1U) << "the lost send is still owed";
  block(Subject::kNew);  // block 2: its reply comes at once
  Post(ReplyKind::kAcknowledge);
  EXPECT_EQ(Take(ReplyKind::kAcknowledge), kOk) << "block 2's reply taken for block 1's";
  block(Subject::kNew);  // block 3: a reply long after it went out pays block 1's first send
  std::this_thread::sleep_for(milliseconds(100));  // 1 s of the program's time
  Post(ReplyKind::kAcknowledge, 4);
  EXPECT_EQ(Take(ReplyKind::kAcknowledge), -1);
  EXPECT_EQ(ledger.owed(ReplyKind::kAcknowledge), 1U);
}

// A request matched in order (the finish, an erase, BeginUpdate) does not lose its reply to a
// debt of an earlier subject, however late it comes: those debts are written off when it is
// asked.
TEST_F(LedgerTest, ARequestMatchedInOrderWritesOffEarlierDebts) {
  {
    ledger.Expect(ReplyKind::kAcknowledge, kWait, Subject::kNew, clock, {},
                  ReplyLedger::Match::kByRoundTrip);
    ASSERT_TRUE(TimesOut(ReplyKind::kAcknowledge));
    ledger.Expect(ReplyKind::kAcknowledge, kWait, Subject::kRepeat, clock, {},
                  ReplyLedger::Match::kByRoundTrip);
    Post(ReplyKind::kAcknowledge);
    ASSERT_EQ(Take(ReplyKind::kAcknowledge), kOk);
    Expect(ReplyKind::kAcknowledge);
    EXPECT_EQ(ledger.owed(ReplyKind::kAcknowledge), 1U);
    std::this_thread::sleep_for(milliseconds(50));
    Post(ReplyKind::kAcknowledge);
    EXPECT_EQ(Take(ReplyKind::kAcknowledge), kOk);
  }
}

// While an identity request or a read waits, a reply of another kind that nothing owed ends the
// wait when it carries a bad status (the device refuses the question), and not when its status
// is 0 (a stale or repeated acknowledgement). Waits for an Acknowledge take no other kind.
TEST_F(LedgerTest, AWrongKindOfReplyWithABadStatusEndsAnIdentityOrReadWait) {
  struct Case {
    ReplyKind awaited;
    ReplyKind posted;
    int32_t status;
    int32_t taken;  // -1: the wait goes on
  };
  const Case cases[] = {
      {ReplyKind::kIdentity, ReplyKind::kAcknowledge, 5, 5},
      {ReplyKind::kIdentity, ReplyKind::kAcknowledge, kOk, -1},
      {ReplyKind::kIdentity, ReplyKind::kRead, kBadData, kBadData},
      {ReplyKind::kRead, ReplyKind::kAcknowledge, 5, 5},
      {ReplyKind::kRead, ReplyKind::kAcknowledge, kOk, -1},
      {ReplyKind::kAcknowledge, ReplyKind::kRead, kBadData, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.awaited) * 10 + static_cast<int>(c.posted));
    ReplyLedger fresh;
    fresh.Expect(c.awaited, kWait, Subject::kNew, clock);
    fresh.Post(c.posted, [&] { return Reply{static_cast<ReplyStatus>(c.status)}; });
    const auto r = fresh.Wait(c.awaited, milliseconds(0), clock);
    EXPECT_EQ(r ? static_cast<int32_t>(r->status) : -1, c.taken);
  }
  // An Acknowledge that pays a debt of its own kind answers that, not the read.
  Expect(ReplyKind::kAcknowledge);
  ASSERT_TRUE(TimesOut(ReplyKind::kAcknowledge));
  Expect(ReplyKind::kRead);
  Post(ReplyKind::kAcknowledge, 5);
  EXPECT_EQ(Take(ReplyKind::kRead), -1);
}

TEST_F(LedgerTest, TheAbortEndsWaits) {
  Expect(ReplyKind::kRead);
  const platform::Clock& slow = platform::Clock::Real();
  std::thread waiter(
      [&] { EXPECT_TRUE(ledger.Wait(ReplyKind::kRead, milliseconds(30000), slow).aborted()); });
  ledger.Abort();
  waiter.join();
  EXPECT_TRUE(ledger.Wait(ReplyKind::kIdentity, milliseconds(30000), slow).aborted());
}

}  // namespace
}  // namespace wqj5
