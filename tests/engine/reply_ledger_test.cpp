#include "engine/reply_ledger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/exchange_state.h"

namespace wqj5 {
namespace {

using std::chrono::milliseconds;
using Subject = ReplyLedger::Subject;

constexpr milliseconds kWait{1000};

class LedgerTest : public testing::Test {
 protected:
  void Expect(ReplyKind kind, Subject subject = Subject::kNew) {
    ledger.Expect(kind, kWait, subject, clock);
  }
  void Post(ReplyKind kind, int32_t status = STATUS_OK) {
    ledger.Post(kind, [status] { return Reply{status}; });
  }
  // The reply a wait takes at once, or -1 when none is there.
  int32_t Take(ReplyKind kind) {
    const auto r = ledger.Wait(kind, milliseconds(0), clock);
    return r ? r->status : -1;
  }
  bool TimesOut(ReplyKind kind) {
    return ledger.Wait(kind, kWait, clock).kind == Answer::Kind::kTimedOut;
  }

  const platform::Clock clock = platform::Clock::ScaledDown(100);
  ReplyLedger ledger;
};

TEST_F(LedgerTest, AWaitTakesOnlyItsOwnKindArrivedAfterItsRequest) {
  Post(ReplyKind::kAcknowledge, 7);  // before any request: dropped by the next Expect
  Expect(ReplyKind::kRead);
  Post(ReplyKind::kAcknowledge);
  Post(ReplyKind::kIdentity);
  EXPECT_EQ(Take(ReplyKind::kRead), -1);
  Post(ReplyKind::kRead, STATUS_BAD_DATA);
  EXPECT_EQ(Take(ReplyKind::kRead), STATUS_BAD_DATA);

  Expect(ReplyKind::kAcknowledge);
  EXPECT_EQ(Take(ReplyKind::kAcknowledge), -1) << "took a reply that came before the request";
  Post(ReplyKind::kAcknowledge, 11);
  EXPECT_EQ(Take(ReplyKind::kAcknowledge), 11);
}

// A request's reply comes only after the next request has gone out: it pays its own request's
// debt and is dropped, and the next request's own reply is the one taken.
TEST_F(LedgerTest, ALateReplyPaysItsOwnRequestAndIsNotTakenForTheNext) {
  Expect(ReplyKind::kAcknowledge);
  EXPECT_TRUE(TimesOut(ReplyKind::kAcknowledge));
  Expect(ReplyKind::kAcknowledge);   // a new subject, sent without a drain
  Post(ReplyKind::kAcknowledge, 3);  // the first request's reply
  EXPECT_EQ(Take(ReplyKind::kAcknowledge), -1);
  Post(ReplyKind::kAcknowledge, 0);
  EXPECT_EQ(Take(ReplyKind::kAcknowledge), 0);
  EXPECT_EQ(ledger.owed(ReplyKind::kAcknowledge), 0U);
  EXPECT_EQ(ledger.strays(ReplyKind::kAcknowledge), 0U);
  Post(ReplyKind::kAcknowledge);  // nothing owed: a duplicate
  EXPECT_EQ(ledger.strays(ReplyKind::kAcknowledge), 1U);
}

// Sends of one subject answer one another: the first reply to come is taken.
TEST_F(LedgerTest, ARepeatedRequestTakesTheReplyOfAnEarlierSend) {
  Expect(ReplyKind::kAcknowledge);
  EXPECT_TRUE(TimesOut(ReplyKind::kAcknowledge));
  Expect(ReplyKind::kAcknowledge, Subject::kRepeat);
  Post(ReplyKind::kAcknowledge);
  EXPECT_EQ(Take(ReplyKind::kAcknowledge), STATUS_OK);
  EXPECT_EQ(ledger.owed(ReplyKind::kAcknowledge), 1U);
}

TEST_F(LedgerTest, TheDrainWaitsForEveryReplyOwed) {
  // On real time, each debt awaited for 1 s: far more than this test takes.
  const platform::Clock& real = platform::Clock::Real();
  auto expect = [&](Subject subject) {
    ledger.Expect(ReplyKind::kAcknowledge, kWait, subject, real);
  };
  // Three sends of one subject, the third answered: two replies still owed.
  expect(Subject::kNew);
  EXPECT_FALSE(ledger.Wait(ReplyKind::kAcknowledge, milliseconds(0), real));
  expect(Subject::kRepeat);
  EXPECT_FALSE(ledger.Wait(ReplyKind::kAcknowledge, milliseconds(0), real));
  expect(Subject::kRepeat);
  Post(ReplyKind::kAcknowledge);
  ASSERT_TRUE(ledger.Wait(ReplyKind::kAcknowledge, milliseconds(0), real));
  ASSERT_EQ(ledger.owed(ReplyKind::kAcknowledge), 2U);

  std::atomic<bool> drained{false};
  std::thread drain([&] {
    ledger.Drain(ReplyKind::kAcknowledge, false, real);
    drained = true;
  });
  Post(ReplyKind::kAcknowledge);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(drained.load()) << "the drain ended after the first of two owed replies";
  Post(ReplyKind::kAcknowledge);
  drain.join();
  EXPECT_EQ(ledger.owed(ReplyKind::kAcknowledge), 0U);
}

TEST_F(LedgerTest, ADebtTheDrainGivesUpOnIsWrittenOffOrKeptOnce) {
  struct Case {
    std::string name;
    bool keepOverdue;
    size_t owedAfterDrain;
  };
  for (const Case& c : {Case{"written off", false, 0}, Case{"kept", true, 1}}) {
    SCOPED_TRACE(c.name);
    ReplyLedger fresh;
    fresh.Expect(ReplyKind::kAcknowledge, kWait, Subject::kNew, clock);
    ASSERT_FALSE(fresh.Wait(ReplyKind::kAcknowledge, kWait, clock));
    fresh.Expect(ReplyKind::kAcknowledge, kWait, Subject::kRepeat, clock);
    fresh.Post(ReplyKind::kAcknowledge, [] { return Reply{STATUS_OK}; });
    ASSERT_TRUE(fresh.Wait(ReplyKind::kAcknowledge, kWait, clock));
    ASSERT_TRUE(fresh.Drain(ReplyKind::kAcknowledge, c.keepOverdue, clock));
    EXPECT_EQ(fresh.owed(ReplyKind::kAcknowledge), c.owedAfterDrain);
  }
}

// A kept debt takes the next subject's reply; that subject is sent again, and its own leftover
// debt is then written off rather than kept, so that the one after it goes through at once.
TEST_F(LedgerTest, AKeptDebtCostsTheNextSubjectOneWaitAndNoMore) {
  auto block = [&](bool answered) {
    EXPECT_TRUE(ledger.Drain(ReplyKind::kAcknowledge, true, clock));
    Expect(ReplyKind::kAcknowledge);
    if (answered) Post(ReplyKind::kAcknowledge);
    if (ledger.Wait(ReplyKind::kAcknowledge, kWait, clock)) return 1;
    Expect(ReplyKind::kAcknowledge, Subject::kRepeat);
    Post(ReplyKind::kAcknowledge);
    EXPECT_TRUE(ledger.Wait(ReplyKind::kAcknowledge, kWait, clock));
    return 2;
  };
  EXPECT_EQ(block(false), 2);  // its first request lost: one debt kept
  EXPECT_EQ(block(true), 2);   // its reply paid that debt
  EXPECT_EQ(block(true), 1);
  EXPECT_EQ(block(true), 1);
}

TEST_F(LedgerTest, TheAbortEndsWaitsAndDrains) {
  Expect(ReplyKind::kRead);
  const platform::Clock& slow = platform::Clock::Real();
  std::thread waiter(
      [&] { EXPECT_TRUE(ledger.Wait(ReplyKind::kRead, milliseconds(30000), slow).aborted()); });
  ledger.Abort();
  waiter.join();
  EXPECT_FALSE(ledger.Drain(ReplyKind::kRead, false, slow));
  EXPECT_TRUE(ledger.Wait(ReplyKind::kIdentity, milliseconds(30000), slow).aborted());
}

}  // namespace
}  // namespace wqj5
