// Benchmarks of the update pipeline and the codec. Run by scripts/bench.sh, which prints a table.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/unit_updates.h"
#include "emulator/device_emulator.h"
#include "engine/firmware_catalog.h"
#include "engine/update_session.h"
#include "platform/files/trace_log.h"
#include "platform/midi/loopback/virtual_midi_bus.h"
#include "platform/midi/rtmidi/rtmidi_service.h"
#include "platform/midi/tracing/tracing_transport.h"
#include "protocol/codec.h"
#include "protocol/messages.h"

namespace wqj5 {
namespace {

// An observer that only remembers how the update ended.
class QuietWindow : public OperationObserver {
 public:
  void OnEvent(const OperationEvent& event) override {
    // Stays empty until an operation ends. There is no lock, so it must be read after
    // WaitForWorker(), as RunUpdate does.
    if (const auto* e = std::get_if<OperationEnded>(&event)) ended = e->kind;
  }
  PortChoice ports;
  std::optional<OperationEnded::Kind> ended;
};

// Mean gap between consecutive WriteBlocks arriving at the device: one block's round trip.
double MeanBlockGapMicros(const std::vector<emulator::Received>& received) {
  std::vector<std::chrono::steady_clock::time_point> writes;
  // The size test comes first because it guards the reads of bytes[1] and bytes[4]; a shorter
  // message is passed over.
  for (const auto& r : received)
    if (r.bytes.size() > 4 && r.bytes[1] == 0x7D && r.bytes[4] == kCmdWriteBlock)
      writes.push_back(r.at);
  // One write has no gap, so a single-block run reports 0 instead of dividing by zero.
  if (writes.size() < 2) return 0;
  const auto span = writes.back() - writes.front();
  // The gaps add up to the span from first to last, so n writes are divided by n - 1: arrivals at
  // 0, 10 and 20 ms give 20 ms / 2 = 10000 microseconds.
  return std::chrono::duration<double, std::micro>(span).count() / double(writes.size() - 1);
}

// A full update (1 MiB, 512 blocks) through the whole program, against the in-process emulator.
// With `traced`, every message, answer and event goes to a trace file as in `--trace`.
void RunUpdate(benchmark::State& state, emulator::LinkModel link, uint32_t bytes,
               bool traced = false) {
  static const UpdatePlanRow partial[] = {{kPlanErase, 0x140000, 0x100000, 0},
                                          {kPlanWrite, 0x140000, 0, 143}};
  // Copied because the write row's size changes with each benchmark. The erase row keeps its
  // 0x100000 bytes, so a run that writes one block still erases the whole region.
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
    // The keys are built from the device's port ids in the bus's own form, "in:" or "out:" and a
    // number, so no port search is part of the measurement.
    window.ports = {"in:" + std::to_string(device->inPortId()), options.inPortName,
                    "out:" + std::to_string(device->outPortId()), options.outPortName};
    std::unique_ptr<platform::TraceLog> trace;
    if (traced) {
      // Opened while the clock is paused, so a traced run is charged for writing the trace but not
      // for opening it.
      auto opened = platform::TraceLog::Open("/tmp/wqj5-bench-trace.txt");
      if (!opened) {
        state.SkipWithError(opened.error().c_str());
        return;
      }
      trace = std::move(opened.value());
    }
    // Null in an untraced run. The session then talks to the bus directly and pays nothing for a
    // wrapper.
    std::unique_ptr<platform::TracingTransport> tracing =
        trace ? std::make_unique<platform::TracingTransport>(*bus, *trace, DescribeMessage)
              : nullptr;
    platform::MidiTransport& transport =
        tracing ? static_cast<platform::MidiTransport&>(*tracing) : *bus;
    state.ResumeTiming();
    {
      // The inner block ends the session while the clock runs, so its shutdown is measured too,
      // and it is gone before the device and bus it uses are taken down.
      UpdateSession session(window, transport, platform::Clock::Real(),
                            FirmwareSource().AllowStandIns(true), plan);
      session.controller.SetTrace(trace.get(), "unit 1");
      session.Start();
      session.controller.StartUpdate(window.ports);
      session.controller.WaitForWorker();
    }
    state.PauseTiming();
    // An empty `ended` compares unequal to any kind, so an update that reported no end is a
    // failure here as well.
    if (window.ended != OperationEnded::Kind::kUpdated) state.SkipWithError("update failed");
    gaps += MeanBlockGapMicros(device->received());
    // Taken down from the outside in: the wrapper before the trace and the bus it refers to, and
    // the device before the bus it was built on.
    tracing.reset();
    trace.reset();
    device.reset();
    bus.reset();
    state.ResumeTiming();
  }
  if (traced) std::remove("/tmp/wqj5-bench-trace.txt");
  // Each iteration added its own mean, so this is the mean of those means.
  state.counters["block_us"] = gaps / double(state.iterations());
  // Pure wire time of the blocks and their acknowledgements, which take turns on the link
  // (0 on an instantaneous link).
  const double blocks = double(bytes) / 2048.0;
  // Worked out, not measured. One block at 3125 bytes per second is 2366 / 3125, about 0.76 s; 512
  // blocks at 76800 are 1211392 / 76800, about 15.8 s. What the measured time has beyond this is
  // not wire time.
  state.counters["wire_s"] =
      link.bytesPerSecond == 0 ? 0.0 : blocks * (2359.0 + 7.0) / double(link.bytesPerSecond);
}

void BM_UpdateZeroLatency(benchmark::State& state) { RunUpdate(state, {}, 0x100000); }
// The count is fixed, so the library does not search for one by repeating long runs. Real time is
// used because the work happens on other threads while this one waits, which its processor time
// would not show.
BENCHMARK(BM_UpdateZeroLatency)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same run as the one above with the trace on, so the difference between the two rows is what
// tracing costs.
void BM_UpdateZeroLatencyTraced(benchmark::State& state) { RunUpdate(state, {}, 0x100000, true); }
BENCHMARK(BM_UpdateZeroLatencyTraced)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UpdateDinMidiOneBlock(benchmark::State& state) {
  // At this speed the full 512 blocks would spend about 388 s on the wire. With a single write
  // there is no gap, so block_us is 0 in this row.
  RunUpdate(state, {3125, std::chrono::milliseconds(0)}, 2048);
}
BENCHMARK(BM_UpdateDinMidiOneBlock)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_UpdateUsbMidi(benchmark::State& state) {
  RunUpdate(state, {75 * 1024, std::chrono::milliseconds(0)}, 0x100000);
}
BENCHMARK(BM_UpdateUsbMidi)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_UpdateUsbMidiTraced(benchmark::State& state) {
  RunUpdate(state, {75 * 1024, std::chrono::milliseconds(0)}, 0x100000, true);
}
BENCHMARK(BM_UpdateUsbMidiTraced)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Several in-process buses seen as one MIDI service. One bus delivers every port's messages on one
// thread, which would make the units' links take turns; real units each have a link of their own.
class SeparateLinks final : public platform::MidiTransport {
 public:
  // Keeps plain pointers and owns nothing: the buses must outlive this object and the ports opened
  // through it.
  explicit SeparateLinks(std::vector<platform::VirtualMidiBus*> buses) : buses_(std::move(buses)) {}
  std::vector<platform::MidiPort> Outputs() override {
    return Listed([](platform::VirtualMidiBus& b) { return b.Outputs(); });
  }
  std::vector<platform::MidiPort> Inputs() override {
    return Listed([](platform::VirtualMidiBus& b) { return b.Inputs(); });
  }
  Outcome<std::unique_ptr<platform::MidiOutput>, platform::MidiError> OpenOutput(
      const std::string& key) override {
    // Receives the key as the bus itself knows it, with the prefix taken off.
    std::string inner;
    platform::VirtualMidiBus* bus = Bus(key, inner);
    if (bus == nullptr) return Fail(platform::MidiError::kNoSuchPort);
    return bus->OpenOutput(inner);
  }
  Outcome<std::unique_ptr<platform::MidiInput>, platform::MidiError> OpenInput(
      const std::string& key, platform::MidiHandler handler) override {
    std::string inner;
    platform::VirtualMidiBus* bus = Bus(key, inner);
    if (bus == nullptr) return Fail(platform::MidiError::kNoSuchPort);
    return bus->OpenInput(inner, std::move(handler));
  }

 private:
  // Each bus's ports, their keys prefixed with the bus's index: "<i>/<key>".
  template <typename List>
  std::vector<platform::MidiPort> Listed(List list) {
    std::vector<platform::MidiPort> ports;
    for (size_t i = 0; i < buses_.size(); ++i)
      for (platform::MidiPort p : list(*buses_[i])) {
        // Buses that number their ports alike would give the same key twice; the index keeps them
        // apart. "out:5" on the second bus becomes "1/out:5".
        p.key = std::to_string(i) + "/" + p.key;
        ports.push_back(std::move(p));
      }
    return ports;
  }
  platform::VirtualMidiBus* Bus(const std::string& key, std::string& inner) {
    // Splits at the first slash, so a slash inside the bus's own key survives. "1/out:5" gives bus
    // 1 and "out:5"; a key without a slash, or with an index past the last bus, gives null.
    const size_t slash = key.find('/');
    if (slash == std::string::npos) return nullptr;
    // std::stoul throws when the text before the slash is not a number, so keys should be those
    // that Listed() made.
    const size_t i = std::stoul(key.substr(0, slash));
    inner = key.substr(slash + 1);
    return i < buses_.size() ? buses_[i] : nullptr;
  }

  std::vector<platform::VirtualMidiBus*> buses_;
};

// wqj5 update --all: N units at USB MIDI speed, each on a link of its own, their versions read
// and then all updated at once, each by a session of its own.
void BM_UpdateAllUsbMidi(benchmark::State& state) {
  const auto units = static_cast<int>(state.range(0));
  // Loaded once, outside the loop, and shared by the iterations, so reading the images is not in
  // the measured time.
  const auto images = LoadImagesToWrite(FirmwareSource().AllowStandIns(true), kUpdatePlan).value();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<platform::VirtualMidiBus>> buses;
    std::vector<platform::VirtualMidiBus*> links;
    std::vector<std::unique_ptr<emulator::DeviceEmulator>> devices;
    for (int copy = 1; copy <= units; ++copy) {
      buses.push_back(std::make_unique<platform::VirtualMidiBus>());
      // The pointer stays good as `buses` grows: the vector moves its unique_ptrs, not the buses
      // they own.
      links.push_back(buses.back().get());
      emulator::Options options;
      // The copy number goes into both names, so the search can pair each unit's ports and tell
      // the units apart.
      options.inPortName = platform::SequencerPortName("TAVO WQJ-5", 2, true, copy);
      options.outPortName = platform::SequencerPortName("TAVO WQJ-5", 2, false, copy);
      options.link = {75 * 1024, std::chrono::milliseconds(0)};
      devices.push_back(std::make_unique<emulator::DeviceEmulator>(*buses.back(), options));
    }
    SeparateLinks bus(links);
    const auto inputs = bus.Inputs();
    const auto outputs = bus.Outputs();
    const std::vector<UnitTarget> targets =
        UnitTargets(FindUnits(PortNames(inputs), PortNames(outputs)), inputs, outputs);
    // A mismatch means the search paired the ports differently from how they were made, and the
    // row would then time the wrong number of units.
    if (targets.size() != static_cast<size_t>(units)) state.SkipWithError("units not found");
    state.ResumeTiming();
    std::vector<UnitSummary> rows;
    {
      // Measured from here: reading the versions, the updates and, at the closing brace, the
      // teardown of the runs. The rows are copied out first because they are needed after that.
      UnitUpdates runs(bus, targets, images, platform::Clock::Real());
      runs.ReadVersions();
      runs.Start(nullptr);
      runs.WaitAll();
      rows = runs.Summary();
    }
    state.PauseTiming();
    for (const UnitSummary& row : rows)
      if (row.result != UnitProgress::Result::kUpdated) state.SkipWithError("a unit failed");
    // The devices go first because each was built on one of the buses.
    devices.clear();
    buses.clear();
    state.ResumeTiming();
  }
}
// One row each for 1, 2 and 4 units. Each unit has its own link, so a time that climbs with the
// number of units is a cost of running them together and not of a shared wire.
BENCHMARK(BM_UpdateAllUsbMidi)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_Update1MBps(benchmark::State& state) {
  // The wire's share here is 1211392 bytes at 1000000 per second, about 1.2 s.
  RunUpdate(state, {1000 * 1000, std::chrono::milliseconds(0)}, 0x100000);
}
BENCHMARK(BM_Update1MBps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The floor: the same 512 messages sent on the same bus to the same device, each followed by a
// wait for its acknowledgement, with no dispatcher, queue, sleep or window in between.
void BM_Floor(benchmark::State& state) {
  const ImageView image = LocateImage(143);
  std::vector<std::vector<uint8_t>> messages;
  for (uint32_t offset = 0; offset < image.size; offset += 2048) {
    // Given the full buffer size first because the builder writes into it, then cut to the length
    // it returns, so that no spare bytes are sent.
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
    // Declared before the input whose handler refers to it, so it is destroyed after that input.
    Acks acks;
    auto input = bus->OpenInput("in:" + std::to_string(device->inPortId()),
                                [&acks](std::span<const uint8_t>) {
                                  std::lock_guard lock(acks.mutex);
                                  // Counts any message that arrives without looking inside, so the
                                  // loop below relies on one answer for each message sent.
                                  ++acks.count;
                                  acks.cv.notify_all();
                                });
    auto output = bus->OpenOutput("out:" + std::to_string(device->outPortId()));
    if (!input || !output) {
      state.SkipWithError("the device's ports would not open");
      return;
    }
    // Begin an update so that the device accepts writes; erase the region.
    std::vector<uint8_t> begin(6), erase(16);
    BuildBeginUpdate(begin, 0x6C);
    BuildEraseRegion(erase, 0x6C, 0x140000, 0x100000);
    std::vector<std::vector<uint8_t>> all{begin, erase};
    all.insert(all.end(), messages.begin(), messages.end());
    int expected = 0;
    for (auto& m : all) {
      if (output.value()->Send(m, std::chrono::steady_clock::now() + std::chrono::seconds(10)) !=
          platform::MidiError::kNone)
        state.SkipWithError("send refused");
      ++expected;
      std::unique_lock lock(acks.mutex);
      // The count is tested before sleeping, so an acknowledgement that came in before this line
      // is not missed. Waiting for the running total keeps one message under way at a time.
      acks.cv.wait(lock, [&] { return acks.count >= expected; });
    }
    // The ports are closed before the device and the bus go away, and within the measured time, as
    // a session closes its own.
    input.value().reset();
    output.value().reset();
    state.PauseTiming();
    // The begin and erase messages are in received() too, but the mean picks out the block writes,
    // so this compares directly with block_us of the update rows.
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
  // One buffer, sized for a packed block and reused, so allocation stays out of the loop.
  std::vector<uint8_t> out(PackedLength(2048));
  uint32_t sink = 0;
  for (auto _ : state) {
    for (uint32_t offset = 0; offset < image.size; offset += 2048) {
      PackSevenBit(out.data(), image.bytes + offset, 2048);
      // Folding the checksums into a value that is used after the loop keeps the compiler from
      // dropping the work. The fixed length of 2048 needs an image whose size is a multiple of it;
      // otherwise the last block would read past the end.
      sink ^= Crc32(image.bytes + offset, 2048);
    }
  }
  benchmark::DoNotOptimize(sink);
  // Widened before multiplying: 4096 passes over 1 MiB already make 2^32 bytes, more than 32 bits
  // hold.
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

// Timed by the same loop as zlib's checksum below, so the two rows differ only in the function
// called.
void BM_Crc32Only(benchmark::State& state) { ChecksumImage(state, Crc32); }
BENCHMARK(BM_Crc32Only);

void BM_ZlibCrc32(benchmark::State& state) {
  // Wrapped to fit the loop's call: zlib takes a starting value first and returns a wider type.
  // Zero starts each block afresh.
  ChecksumImage(state, [](const uint8_t* data, uint32_t n) {
    return static_cast<uint32_t>(crc32(0L, data, n));
  });
}
BENCHMARK(BM_ZlibCrc32);

}  // namespace
}  // namespace wqj5

BENCHMARK_MAIN();
