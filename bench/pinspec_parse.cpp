// Parsing a specification of 16 and 128 lines in the long form the generator
// writes; the cost per line should not grow with the text.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/generated_spec.h"
#include "pinspec/pin_info.h"

namespace {

void BM_ParseGeneratedSpec(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  // Built before the timed loop, so only parsing is measured.
  const std::string text = GeneratedSpec(lines);
  PinInfoList list;
  std::string error;
  for (auto _ : state) {
    const bool ok = ParseFirmataSetupSpec(text, list, error);
    benchmark::DoNotOptimize(ok);
    // The list outlives each pass, so this also catches a parse that adds to the pins already
    // there: 16 lines would give 32 on the second pass.
    if (!ok || list.size() != static_cast<size_t>(lines)) {
      state.SkipWithError("the generated text did not parse");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * lines);
  // Rate and invert together turn lines per second into seconds per line: 16000 lines in 1 ms show
  // as 62.5n.
  state.counters["ns_per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// 128 is the longest text in which GeneratedSpec repeats no pin number, since it numbers pins
// modulo 128.
BENCHMARK(BM_ParseGeneratedSpec)->ArgName("lines")->Arg(16)->Arg(128);

void BM_ParseGeneratedLine(benchmark::State& state) {
  const std::string line =
      "PIN 9  \"pin 9: pwm output\"      PWM OUTPUT      0     255   \"No help yet available.\"";
  PinInfo info;
  std::string error;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseFirmataSetupLine(line, 1, info, error));
  }
}
BENCHMARK(BM_ParseGeneratedLine);

}  // namespace

BENCHMARK_MAIN();
