// What a check that a pair of ports is still there costs on JACK (the check made after every
// request that found no answer): the program's listing, through one kept client, against a
// listing that opens a client of its own each time. Needs a JACK server (scripts/bench.sh
// starts a private one with an emulated unit); without one the rows are skipped.
#include <benchmark/benchmark.h>
#include <rtmidi/RtMidi.h>

#include <string>

#include "platform/midi/rtmidi/rtmidi_service.h"

namespace wqj5 {
namespace {

bool JackServerAnswers() { return platform::ProbeMidiServices().jackRunning; }

void BM_PairPresenceOnJack(benchmark::State& state) {
  if (!JackServerAnswers()) return state.SkipWithError("no JACK server");
  platform::RtMidiService service("wqj5-bench");
  const auto outputs = service.Outputs();
  const auto inputs = service.Inputs();
  const std::string out = outputs.empty() ? "jack:none:none" : outputs.front().key;
  const std::string in = inputs.empty() ? "jack:none:none" : inputs.front().key;
  for (auto _ : state) {
    benchmark::DoNotOptimize(service.FindOutput(out));
    benchmark::DoNotOptimize(service.FindInput(in));
  }
}
BENCHMARK(BM_PairPresenceOnJack)->Unit(benchmark::kMillisecond)->UseRealTime();

// A port list read as RtMidi reads it, with a client opened for it (and one more to ask
// whether a server runs).
template <typename Port>
unsigned ListWithAClientOfItsOwn() {
  if (!JackServerAnswers()) return 0;
  Port port(RtMidi::UNIX_JACK, "wqj5-bench");
  const unsigned count = port.getPortCount();
  for (unsigned i = 0; i < count; ++i) benchmark::DoNotOptimize(port.getPortName(i));
  return count;
}

void BM_PairPresenceOnJackAClientPerListing(benchmark::State& state) {
  if (!JackServerAnswers()) return state.SkipWithError("no JACK server");
  for (auto _ : state) {
    benchmark::DoNotOptimize(ListWithAClientOfItsOwn<RtMidiOut>());
    benchmark::DoNotOptimize(ListWithAClientOfItsOwn<RtMidiIn>());
  }
}
BENCHMARK(BM_PairPresenceOnJackAClientPerListing)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

}  // namespace
}  // namespace wqj5
