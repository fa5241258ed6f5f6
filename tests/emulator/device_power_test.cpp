// The emulated device's power: what it keeps across a power cut, the mode it comes up in, and its
// flash kept in a file.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "emulator/device_emulator.h"
#include "emulator/flash_file.h"
#include "engine/firmware_catalog.h"
#include "file_kinds.h"
#include "protocol/messages.h"

namespace wqj5::emulator {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kModel = 0x6C;
constexpr uint32_t kMainStart = 0x140000;
constexpr uint32_t kMainTail = 0x23F000;

// The device with what it sends to the host kept, in order.
class Unit {
 public:
  explicit Unit(Options options = {})
      : device([this](std::span<const uint8_t> b) { Sent(b); }, std::move(options)) {}

  // Sends `request` and returns the status of the Acknowledge that answers it, or -1 when none
  // comes within a second.
  int Ask(const Bytes& request) {
    size_t before = 0;
    {
      std::lock_guard lock(mutex);
      before = replies.size();
    }
    device.Receive(request);
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, std::chrono::seconds(1), [&] { return replies.size() > before; }))
      return -1;
    return replies[before].size() > 5 ? replies[before][5] : -1;
  }
  size_t replyCount() {
    std::lock_guard lock(mutex);
    return replies.size();
  }

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Bytes> replies;
  DeviceEmulator device;

 private:
  void Sent(std::span<const uint8_t> b) {
    {
      std::lock_guard lock(mutex);
      replies.emplace_back(b.begin(), b.end());
    }
    arrived.notify_all();
  }
};

Bytes Begin() {
  Bytes b(6);
  b.resize(static_cast<size_t>(BuildBeginUpdate(b, kModel)));
  return b;
}
Bytes Erase(uint32_t address, uint32_t length) {
  Bytes b(16);
  b.resize(static_cast<size_t>(
      BuildEraseRegion(b, kModel, static_cast<int32_t>(address), static_cast<int32_t>(length))));
  return b;
}
Bytes Write(uint32_t address, const Bytes& data) {
  Bytes b(static_cast<size_t>(kMaxBlockData) * 2);
  b.resize(static_cast<size_t>(BuildWriteBlock(
      b, kModel, data.data(), static_cast<int32_t>(address), static_cast<int32_t>(data.size()))));
  return b;
}

constexpr int kOk = static_cast<int>(ReplyStatus::kOk);
constexpr int kNotUpdateMode = static_cast<int>(ReplyStatus::kNotUpdateMode);
constexpr int kNotBegun = static_cast<int>(ReplyStatus::kNotBegun);

// The mode the device comes up in after a power cycle, by what MAIN holds and the mode it is
// configured for.
TEST(DevicePower, ComesUpInUpdateModeWhenMainIsIncomplete) {
  struct Case {
    const char* name;
    bool configured;
    bool eraseTail;  // the update's first erase: MAIN's trailer gone
    bool eraseAll;   // and its second: the whole region
    int beginStatus;
  };
  const Case cases[] = {
      {"complete, configured off", false, false, false, kNotUpdateMode},
      {"complete, configured on", true, false, false, kOk},
      {"trailer erased, configured off", false, true, false, kOk},
      {"region erased, configured off", false, true, true, kOk},
      {"region erased, configured on", true, true, true, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unit unit;
    ASSERT_EQ(unit.Ask(Begin()), kOk);
    if (c.eraseTail) {
      ASSERT_EQ(unit.Ask(Erase(kMainTail, 0x1000)), kOk);
    }
    if (c.eraseAll) {
      ASSERT_EQ(unit.Ask(Erase(kMainStart, 0x100000)), kOk);
    }
    unit.device.SetUpdateMode(c.configured);
    unit.device.PowerCycle();
    EXPECT_EQ(unit.device.updateMode(), c.beginStatus == kOk);
    EXPECT_EQ(unit.Ask(Begin()), c.beginStatus);
  }
}

TEST(DevicePower, ForgetsWhatWasBegunAndKeepsTheFlash) {
  Unit unit;
  ASSERT_EQ(unit.Ask(Begin()), kOk);
  ASSERT_EQ(unit.Ask(Erase(kMainTail, 0x1000)), kOk);
  ASSERT_EQ(unit.Ask(Erase(kMainStart, 0x100000)), kOk);
  const Bytes block(2048, 0x5A);
  ASSERT_EQ(unit.Ask(Write(kMainStart, block)), kOk);
  const Bytes before = unit.device.ReadFlash(0, kFlashSize);

  unit.device.PowerCycle();
  EXPECT_EQ(unit.device.ReadFlash(0, kFlashSize), before);
  EXPECT_FALSE(HoldsCompleteMain(before));
  // The update must be begun again before the device writes.
  EXPECT_EQ(unit.Ask(Write(kMainStart + 2048, block)), kNotBegun);
  EXPECT_EQ(unit.device.ReadFlash(kMainStart + 2048, 2048), Bytes(2048, 0xFF));
}

TEST(DevicePower, AnswersNothingInFlightNorWhileOff) {
  Options options;
  options.link.latency = std::chrono::milliseconds(200);
  Unit unit(options);
  // A reply on its way when the power goes never arrives.
  unit.device.Receive(Begin());
  unit.device.PowerOff();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(unit.replyCount(), 0u);
  // Nothing is received while the power is off.
  unit.device.Receive(Erase(kMainTail, 0x1000));
  EXPECT_EQ(unit.device.received().size(), 1u);
  EXPECT_TRUE(HoldsCompleteMain(unit.device.ReadFlash(0, kFlashSize)));
  unit.device.PowerOn();
  unit.device.SetLink({});
  EXPECT_EQ(unit.Ask(Begin()), kOk);
}

TEST(FlashFile, KeepsTheFlashAcrossARestart) {
  const testing_support::ScratchFolder folder("flash");
  const std::string path = (folder / "flash.bin").string();
  ASSERT_TRUE(LoadFlashFile(path).ok());
  EXPECT_FALSE(LoadFlashFile(path).value().has_value());

  Bytes written;
  {
    Unit unit;
    auto file = FlashFile::Open(path, unit.device.ReadFlash(0, kFlashSize), true);
    ASSERT_TRUE(file.ok()) << file.error();
    unit.device.SetFlashObserver([&file](uint32_t address, std::span<const uint8_t> bytes) {
      ASSERT_TRUE(file.value().Write(address, bytes));
    });
    ASSERT_EQ(unit.Ask(Begin()), kOk);
    ASSERT_EQ(unit.Ask(Erase(kMainTail, 0x1000)), kOk);
    ASSERT_EQ(unit.Ask(Write(kMainTail, Bytes(2048, 0x11))), kOk);
    written = unit.device.ReadFlash(0, kFlashSize);
    unit.device.SetFlashObserver({});
  }
  auto loaded = LoadFlashFile(path);
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(loaded.value().has_value());
  EXPECT_EQ(*loaded.value(), written);

  // The device comes up from the file, in update mode: its MAIN is incomplete.
  Options options;
  options.updateMode = false;
  options.flash = *loaded.value();
  Unit again(options);
  EXPECT_EQ(again.device.ReadFlash(0, kFlashSize), written);
  EXPECT_EQ(again.Ask(Begin()), kOk);
}

TEST(FlashFile, RefusesWhatIsNoFlashFile) {
  const testing_support::ScratchFolder folder("flash");
  const struct {
    const char* name;
    size_t size;
  } sizes[] = {{"empty", 0}, {"short", kFlashSize - 1}, {"long", kFlashSize + 1}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.name);
    const std::filesystem::path path = folder / s.name;
    std::ofstream(path, std::ios::binary) << std::string(s.size, '\xFF');
    const auto loaded = LoadFlashFile(path.string());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "is not a flash file of 4194304 bytes");
  }
  EXPECT_FALSE(LoadFlashFile(folder.path().string()).ok());
}

}  // namespace
}  // namespace wqj5::emulator
