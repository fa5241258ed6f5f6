// Benchmarks of the update pipeline and the codec. Run by scripts/bench.sh, which prints a table.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "emulator/device_emulator.h"
#include "engine/firmware_catalog.h"
#include "engine/update_session.h"
#include "platform/virtual_midi_bus.h"
#include "protocol/codec.h"
#include "protocol/messages.h"

namespace wqj5 {
namespace {

// A window that only remembers the status line.
class QuietWindow : public UpdaterWindow {
 public:
  int PortListSelection(int listId) override { return listId == IDC_IN_PORT_LIST ? in : out; }
  std::string PortListText(int listId) override {
    return listId == IDC_IN_PORT_LIST ? inName : outName;
  }
  std::string PortListKey(int listId) override {
    return listId == IDC_IN_PORT_LIST ? "in:" + std::to_string(in) : "out:" + std::to_string(out);
  }
  void EnableControl(int, bool) override {}
  void SetControlText(int id, const std::string& text) override {
    if (id == IDC_STATUS) status = text;
  }
  void SetProgressRange(int, int) override {}
  void SetProgressPosition(int) override {}
  void ShowMessageBox(const std::string& text, const std::string&, BoxIcon) override {
    boxes.push_back(text);
  }
  int in = -1;
  int out = -1;
  std::string inName;
  std::string outName;
  std::string status;
  std::vector<std::string> boxes;
};

// Mean gap between consecutive WriteBlocks arriving at the device: one block's round trip.
double MeanBlockGapMicros(const std::vector<emulator::Received>& received) {
  std::vector<std::chrono::steady_clock::time_point> writes;
  for (const auto& r : received)
    if (r.bytes.size() > 4 && r.bytes[1] == 0x7D && r.bytes[4] == kCmdWriteBlock)
      writes.push_back(r.at);
  if (writes.size() < 2) return 0;
  const auto span = writes.back() - writes.front();
  return std::chrono::duration<double, std::micro>(span).count() / double(writes.size() - 1);
}

// A full update (1 MiB, 512 blocks) through the whole program, against the in-process emulator.
void RunUpdate(benchmark::State& state, emulator::LinkModel link, uint32_t bytes) {
  static const UpdatePlanRow partial[] = {{kPlanErase, 0x140000, 0x100000, 0},
                                          {kPlanWrite, 0x140000, 0, 143}};
  UpdatePlanRow plan[2] = {partial[0], partial[1]};
  plan[1].size = bytes;
  double gaps = 0;
  for (auto _ : state) {
    // The emulated device is built and taken down outside the measured time: it is not the
    // program's.
    state.PauseTiming();
    auto bus = std::make_unique<platform::VirtualMidiBus>();
    emulator::Options options;
    options.link = link;
    auto device = std::make_unique<emulator::DeviceEmulator>(*bus, options);
    QuietWindow window;
    window.in = static_cast<int>(device->inPortId());
    window.out = static_cast<int>(device->outPortId());
    window.inName = options.inPortName;
    window.outName = options.outPortName;
    state.ResumeTiming();
    {
      UpdateSession session(window, *bus, platform::Clock::Real(),
                            FirmwareSource().AllowStandIns(true), plan);
      session.Start();
      session.controller.OnExecute();
      session.controller.WaitForWorker();
    }
    state.PauseTiming();
    if (window.status != "Version update completed.") state.SkipWithError("update failed");
    gaps += MeanBlockGapMicros(device->received());
    device.reset();
    bus.reset();
    state.ResumeTiming();
  }
  state.counters["block_us"] = gaps / double(state.iterations());
  // Pure wire time of the blocks and their acknowledgements, which take turns on the link
  // (0 on an instantaneous link).
  const double blocks = double(bytes) / 2048.0;
  state.counters["wire_s"] =
      link.bytesPerSecond == 0 ? 0.0 : blocks * (2359.0 + 7.0) / double(link.bytesPerSecond);
}

void BM_UpdateZeroLatency(benchmark::State& state) { RunUpdate(state, {}, 0x100000); }
BENCHMARK(BM_UpdateZeroLatency)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UpdateDinMidiOneBlock(benchmark::State& state) {
  RunUpdate(state, {3125, std::chrono::milliseconds(0)}, 2048);
}
BENCHMARK(BM_UpdateDinMidiOneBlock)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_UpdateUsbMidi(benchmark::State& state) {
  RunUpdate(state, {75 * 1024, std::chrono::milliseconds(0)}, 0x100000);
}
BENCHMARK(BM_UpdateUsbMidi)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Update1MBps(benchmark::State& state) {
  RunUpdate(state, {1000 * 1000, std::chrono::milliseconds(0)}, 0x100000);
}
BENCHMARK(BM_Update1MBps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The floor: the same 512 messages sent on the same bus to the same device, each followed by a
// wait for its acknowledgement, with no dispatcher, queue, sleep or window in between.
void BM_Floor(benchmark::State& state) {
  const ImageView image = LocateImage(143);
  std::vector<std::vector<uint8_t>> messages;
  for (uint32_t offset = 0; offset < image.size; offset += 2048) {
    std::vector<uint8_t> m(kTxBufferSize);
    const int32_t n = BuildWriteBlock(m, 0x6C, image.bytes + offset,
                                      static_cast<int32_t>(0x140000 + offset), 2048);
    m.resize(static_cast<size_t>(n));
    messages.push_back(std::move(m));
  }
  struct Acks {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
  };
  double gaps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto bus = std::make_unique<platform::VirtualMidiBus>();
    auto device = std::make_unique<emulator::DeviceEmulator>(*bus, emulator::Options{});
    state.ResumeTiming();
    Acks acks;
    platform::MidiError error{};
    auto input = bus->OpenInput(
        "in:" + std::to_string(device->inPortId()),
        [&acks](std::span<const uint8_t>) {
          std::lock_guard lock(acks.mutex);
          ++acks.count;
          acks.cv.notify_all();
        },
        error);
    auto output = bus->OpenOutput("out:" + std::to_string(device->outPortId()), error);
    // Begin an update so that the device accepts writes; erase the region.
    std::vector<uint8_t> begin(6), erase(16);
    BuildBeginUpdate(begin, 0x6C);
    BuildEraseRegion(erase, 0x6C, 0x140000, 0x100000);
    std::vector<std::vector<uint8_t>> all{begin, erase};
    all.insert(all.end(), messages.begin(), messages.end());
    int expected = 0;
    for (auto& m : all) {
      if (output->Send(m, std::chrono::steady_clock::now() + std::chrono::seconds(10)) !=
          platform::MidiError::kNone)
        state.SkipWithError("send refused");
      ++expected;
      std::unique_lock lock(acks.mutex);
      acks.cv.wait(lock, [&] { return acks.count >= expected; });
    }
    input.reset();
    output.reset();
    state.PauseTiming();
    gaps += MeanBlockGapMicros(device->received());
    device.reset();
    bus.reset();
    state.ResumeTiming();
  }
  state.counters["block_us"] = gaps / double(state.iterations());
  state.counters["wire_s"] = 0.0;
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The codec: packing and checksumming 1 MiB in 2048-byte blocks.
void BM_PackAndCrc(benchmark::State& state) {
  const ImageView image = LocateImage(143);
  std::vector<uint8_t> out(PackedLength(2048));
  uint32_t sink = 0;
  for (auto _ : state) {
    for (uint32_t offset = 0; offset < image.size; offset += 2048) {
      PackSevenBit(out.data(), image.bytes + offset, 2048);
      sink ^= Crc32(image.bytes + offset, 2048);
    }
  }
  benchmark::DoNotOptimize(sink);
  state.SetBytesProcessed(int64_t(state.iterations()) * image.size);
}
BENCHMARK(BM_PackAndCrc);

// A checksum over 1 MiB in 2048-byte blocks.
template <typename Checksum>
void ChecksumImage(benchmark::State& state, Checksum checksum) {
  const ImageView image = LocateImage(143);
  uint32_t sink = 0;
  for (auto _ : state) {
    for (uint32_t offset = 0; offset < image.size; offset += 2048)
      sink ^= checksum(image.bytes + offset, 2048);
  }
  benchmark::DoNotOptimize(sink);
  state.SetBytesProcessed(int64_t(state.iterations()) * image.size);
}

void BM_Crc32Only(benchmark::State& state) { ChecksumImage(state, Crc32); }
BENCHMARK(BM_Crc32Only);

void BM_ZlibCrc32(benchmark::State& state) {
  ChecksumImage(state, [](const uint8_t* data, uint32_t n) {
    return static_cast<uint32_t>(crc32(0L, data, n));
  });
}
BENCHMARK(BM_ZlibCrc32);

}  // namespace
}  // namespace wqj5

BENCHMARK_MAIN();
