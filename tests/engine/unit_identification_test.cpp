// Asking two ports whether they are a unit's: only identity requests go out, whatever the
// device says or asks meanwhile, and the answer says what came back.
#include "engine/unit_identification.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace wqj5 {
namespace {

using emulator::Fault;
using emulator::FaultType;
using emulator::Request;
using testing_support::KindOf;

// One exchange with the emulated device: the faults to inject, the answer AskIdentity must return,
// and the messages the device must have received, in order.
struct Case {
  const char* name;
  std::vector<Fault> faults;
  IdentityAnswer answer;
  std::vector<std::string> received;  // by the device, by kind
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter by its name;
// without it the struct would be dumped as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The device sends `message` of its own accord but still answers the request, so these cases
// expect kUnit after a single request.
std::vector<Fault> Unsolicited(std::vector<uint8_t> message) {
  Fault f{Request::kIdentity, FaultType::kUnsolicited};
  f.message = std::move(message);
  return {f};
}

class UnitIdentificationTest : public ::testing::TestWithParam<Case> {};

TEST_P(UnitIdentificationTest, SendsOnlyIdentityRequests) {
  const Case& c = GetParam();
  // The emulator and AskIdentity share this clock, so their delays and waits shrink by the same
  // divisor and the silent case does not wait in full real time.
  const platform::Clock clock = platform::Clock::ScaledDown(testing_support::kClockDivisor);
  platform::VirtualMidiBus bus;
  emulator::DeviceEmulator device(bus, {}, clock);
  for (const Fault& f : c.faults) device.AddFault(f);
  const std::string inKey = bus.Inputs().at(device.inPortId()).key;
  const std::string outKey = bus.Outputs().at(device.outPortId()).key;

  EXPECT_EQ(AskIdentity(bus, inKey, outKey, clock), c.answer);
  // Comparing the whole list checks count and order too: a reply to the device's own message would
  // add an entry such as "identity-reply" or "ack" and fail the case.
  std::vector<std::string> kinds;
  for (const auto& r : device.received()) kinds.push_back(KindOf(r.bytes));
  EXPECT_EQ(kinds, c.received);
}

const std::vector<uint8_t> kDeviceAsksIdentity(kIdentityRequest.begin(), kIdentityRequest.end());
const std::vector<uint8_t> kDeviceNotice{0xF0, kMakerId, 0x00, 0x6C, 0x04, 0xF7};

// In the silent case the fault swallows three requests, and exactly three must arrive before
// kSilent is returned. The case names become test names, so they must be unique and hold no
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Answers, UnitIdentificationTest,
    ::testing::Values(
        Case{"AWqj5", {}, IdentityAnswer::kUnit, {"identity"}},
        Case{"AnotherModel",
             {Fault{Request::kIdentity, FaultType::kWrongModel}},
             IdentityAnswer::kOther,
             {"identity"}},
        Case{"Silent",
             {Fault{Request::kIdentity, FaultType::kNoAnswer, 3}},
             IdentityAnswer::kSilent,
             {"identity", "identity", "identity"}},
        // What the device asks before it answers is not answered: it has not yet said what it is.
        Case{"AskingItsOwnIdentity",
             Unsolicited(kDeviceAsksIdentity),
             IdentityAnswer::kUnit,
             {"identity"}},
        Case{"SendingANotice", Unsolicited(kDeviceNotice), IdentityAnswer::kUnit, {"identity"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnitIdentification, PortsThatCannotOpenGetNothing) {
  platform::VirtualMidiBus bus;
  emulator::DeviceEmulator device(bus, {});
  const std::string inKey = bus.Inputs().at(device.inPortId()).key;
  const std::string outKey = bus.Outputs().at(device.outPortId()).key;
  // Each call pairs one valid key with one unknown key, so a failure on either side alone must
  // give kCannotOpen.
  EXPECT_EQ(AskIdentity(bus, inKey, "no such port"), IdentityAnswer::kCannotOpen);
  EXPECT_EQ(AskIdentity(bus, "no such port", outKey), IdentityAnswer::kCannotOpen);
  EXPECT_TRUE(device.received().empty());
}

}  // namespace
}  // namespace wqj5
