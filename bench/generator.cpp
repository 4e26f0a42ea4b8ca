// The specification generator on a Mega's capabilities: the capability
// comment for its 70 pins and the six placing passes, sixteen pins asked of
// each, as a gen spec request makes them once the board has answered; and a
// mix the passes alone would leave short, which a full placement serves.
#include "pinspec/generator.h"

#include <benchmark/benchmark.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "boards/scripted/scripted_board.h"
#include "firmata/firmata.h"
#include "pinspec/pin_info.h"

namespace {

orvsim::ScriptedBoard* gBoard = nullptr;

// The engine's writes go to the scripted board, which answers in TakeOutput.
int32_t ToBoard(OrvelloParameters*, ActorInfo*, int32_t, int32_t count, const uint8_t* bytes) {
  if (gBoard != nullptr && count > 0) gBoard->OnBytesFromHost(bytes, static_cast<size_t>(count));
  return count;
}

// Sixteen pins asked of each kind.
constexpr GenerationCounts kCounts = {16, 16, 16, 16, 16, 16};
// Sixteen digital inputs and outputs beside all fifteen PWM outputs: the
// digital pins have to step over every PWM pin.
constexpr GenerationCounts kEveryPwmPin = {0, 16, 0, 16, 15, 0};

void GenerateOnMega(benchmark::State& state, const GenerationCounts& counts) {
  orvsim::ScriptedBoard board(orvsim::MegaProfile());
  gBoard = &board;
  HostCallbacks callbacks{};
  callbacks.SendSerialBytes = ToBoard;
  OrvelloParameters host{};
  host.mCallbacks = &callbacks;
  ActorInfo actor{};
  s_firmata* f = CreateFirmata(&host, &actor, 1, nullptr, nullptr);
  if (f == nullptr) {
    state.SkipWithError("no connection");
    return;
  }
  // The exchange a connection makes: firmware, mapping, capabilities, states.
  for (int round = 0; round < 1000 && f->mExchange.mPinStatesReceived == 0; ++round) {
    const std::vector<uint8_t> out = board.TakeOutput();
    if (out.empty() && round > 0) break;
    ParseBytes(f, out.data(), static_cast<int>(out.size()));
  }
  if (f->mExchange.mCapabilitiesReceived == 0) {
    state.SkipWithError("the scripted Mega did not answer");
    FirmataRelease(f);
    return;
  }
  size_t length = 0;
  bool allPlaced = false;
  for (auto _ : state) {
    std::string errors;
    const std::string spec = GenerateSpecificationText(f, counts, errors);
    length = spec.size() + errors.size();
    allPlaced = errors.empty();
    benchmark::DoNotOptimize(spec.data());
    (void)board.TakeOutput();  // the modes the passes sent
  }
  state.counters["text_bytes"] = static_cast<double>(length);
  state.counters["placed_all"] = allPlaced ? 1 : 0;
  FirmataRelease(f);
  gBoard = nullptr;
}

void BM_GenerateOnMegaCapabilities(benchmark::State& state) {
  GenerateOnMega(state, kCounts);
}
BENCHMARK(BM_GenerateOnMegaCapabilities)->Unit(benchmark::kMicrosecond);

void BM_GenerateFullPlacementOnMega(benchmark::State& state) {
  GenerateOnMega(state, kEveryPwmPin);
}
BENCHMARK(BM_GenerateFullPlacementOnMega)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
