// Parsing a specification of 128 lines in the long form the generator writes.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>

#include "pinspec/pin_info.h"

namespace {

std::string MakeGeneratedSpec(int lines) {
  std::string text = "// AUTOMATICALLY GENERATED PIN SPECIFICATION\n\n";
  char line[160];
  for (int i = 0; i < lines; ++i) {
    const int pin = i % 128;
    char name[40];
    snprintf(name, sizeof name, "\"pin %d: pwm output\"", pin);
    const int written =
        snprintf(line, sizeof line, "PIN %-2d %-23s %-14s  %-5d %-5d \"No help yet available.\"\n",
                 pin, name, "PWM OUTPUT", 0, 255);
    if (written > 0 && static_cast<size_t>(written) < sizeof line) text += line;
  }
  return text;
}

void BM_ParseGeneratedSpec128(benchmark::State& state) {
  const std::string text = MakeGeneratedSpec(128);
  PinInfoList list;
  std::string error;
  for (auto _ : state) {
    const bool ok = ParseFirmataSetupSpec(text, list, error);
    benchmark::DoNotOptimize(ok);
    if (!ok || list.size() != 128) state.SkipWithError("the generated text did not parse");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 128);
}
BENCHMARK(BM_ParseGeneratedSpec128);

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
