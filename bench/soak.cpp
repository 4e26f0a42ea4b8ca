// Soak runs through the plug-in file as the OS loads it, in the simulated
// host: a million changing readings, every one of which must reach its output
// (none lost) with the host's accounts and the process's memory flat; and a
// hundred thousand activate, connect, deactivate cycles whose accounts must
// balance. The counters carry the figures; a broken promise fails the run.
//
//   build/<preset>/bench/bench_soak [--benchmark_filter=Readings|Cycles]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hostrt/check/sim_host.h"

namespace {

constexpr int64_t kReadings = 1000000;
constexpr int64_t kCycles = 100000;
// Deliveries between checks of the output log (which is then cleared).
constexpr int64_t kBatch = 1000;

// Resident memory of the process in KiB, from /proc (0 where there is none).
int64_t ResidentKiB() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  long pages = 0, resident = 0;
  const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return read == 2 ? resident * 4 : 0;
}

std::unique_ptr<orvsim::Host> LoadedHost(benchmark::State& state) {
  orvsim::HostOptions options;
  options.mPluginPath = orvsim::DefaultPluginPath();
  auto host = orvsim::Host::Create(options);
  if (!host->LoadError().empty()) state.SkipWithError(host->LoadError().c_str());
  return host;
}

bool Balanced(const orvsim::Host& host) {
  return host.Balance().Balanced() && host.Faults().empty();
}

void Readings(benchmark::State& state) {
  for (auto _ : state) {
    auto host = LoadedHost(state);
    if (!host->LoadError().empty()) return;
    orvsim::Actor* actor = host->NewActor();
    actor->SetPrivateData("PIN 14 \"knob\" ANALOG INPUT 0 1023\n");
    actor->Activate(true);
    actor->SetInput(1, 1);
    // The board's analog mapping: pin 14 is channel 0.
    std::vector<uint8_t> mapping = {0xF0, 0x6A};
    mapping.insert(mapping.end(), 14, 0x7F);
    mapping.push_back(0x00);
    mapping.push_back(0xF7);
    host->DeliverSerial(1, mapping.data(), mapping.size());

    const size_t blocks = host->Balance().mMemoryBlocks;
    int64_t rssStart = 0, seen = 0;
    for (int64_t i = 0; i < kReadings; ++i) {
      // Steps of 7919 mod 1024 (751, never 0): every reading differs from the
      // last, so every one is a change.
      const int reading = static_cast<int>((i * 7919) % 1024);
      const uint8_t message[] = {0xE0, static_cast<uint8_t>(reading & 0x7F),
                                 static_cast<uint8_t>(reading >> 7)};
      host->DeliverSerial(1, message, sizeof message);
      if ((i + 1) % kBatch == 0 || i + 1 == kReadings) {
        for (const orvsim::OutputChange& c : actor->OutputLog()) seen += c.mOutput == 4 ? 1 : 0;
        actor->ClearOutputLog();
        host->ClearSerialLog();
      }
      if (i + 1 == kReadings / 10) rssStart = ResidentKiB();
    }
    const int64_t rssGrowth = ResidentKiB() - rssStart;
    state.counters["readings"] = static_cast<double>(kReadings);
    state.counters["lost"] = static_cast<double>(kReadings - seen);
    state.counters["rss_growth_KiB"] = static_cast<double>(rssGrowth);
    state.counters["host_blocks_growth"] =
        static_cast<double>(host->Balance().mMemoryBlocks) - static_cast<double>(blocks);
    if (seen != kReadings) state.SkipWithError("readings lost");
    if (host->Balance().mMemoryBlocks != blocks) state.SkipWithError("host memory grew");
    host->DisposeAllActors();
    host->CloseDocument();
    if (!Balanced(*host)) state.SkipWithError("accounts unbalanced at the end");
  }
}
BENCHMARK(Readings)->Iterations(1)->Unit(benchmark::kMillisecond);

void Cycles(benchmark::State& state) {
  for (auto _ : state) {
    auto host = LoadedHost(state);
    if (!host->LoadError().empty()) return;
    orvsim::Actor* actor = host->NewActor();
    actor->SetPrivateData("PIN 13 \"lamp\" DIGITAL OUTPUT\nPIN 2 \"button\" DIGITAL INPUT\n");
    const uint8_t report[] = {0xF0, 0x79, 0x02, 0x05, 0x41, 0x00, 0xF7};
    int64_t rssStart = 0;
    bool balanced = true;
    for (int64_t i = 0; i < kCycles; ++i) {
      actor->Activate(true);
      actor->SetInput(1, 1 + (i % 2));
      host->DeliverSerial(static_cast<uint16_t>(1 + (i % 2)), report, sizeof report);
      actor->SetInput(9, i % 2);
      actor->Activate(false);
      if ((i + 1) % kBatch == 0) {
        actor->ClearOutputLog();
        host->ClearSerialLog();
        const orvsim::Accounts a = host->Balance();
        balanced = balanced && a.mReceivers == 0 && a.mStringValues == 0 && a.mMemoryBlocks == 2;
      }
      if (i + 1 == kCycles / 10) rssStart = ResidentKiB();
    }
    state.counters["cycles"] = static_cast<double>(kCycles);
    state.counters["rss_growth_KiB"] = static_cast<double>(ResidentKiB() - rssStart);
    host->DisposeAllActors();
    host->CloseDocument();
    balanced = balanced && Balanced(*host);
    state.counters["balanced"] = balanced ? 1 : 0;
    if (!balanced) state.SkipWithError("accounts unbalanced");
  }
}
BENCHMARK(Cycles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
