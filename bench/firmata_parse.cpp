// ParseBytes throughput on a long board-to-host stream of an Uno running
// StandardFirmata: mostly analog samples and digital ports, with the odd
// pin state response and string message, fed in 64-byte runs as a serial
// port delivers them.
//
// The stream is made here by a generator of the same kind as the project's
// shared stream script (same layout and proportions, its own random
// numbers); set PINWRIGHT_FIRMATA_STREAM to a file to parse that instead.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "firmata/firmata.h"
#include "firmata/protocol.h"

namespace {

using namespace firmata;
using Bytes = std::vector<uint8_t>;

void AppendPairs(Bytes& out, const std::string& text) {
  for (const char ch : text) {
    const unsigned c = static_cast<unsigned char>(ch);
    out.push_back(static_cast<uint8_t>(c & kDataMask));
    out.push_back(static_cast<uint8_t>((c >> kDataBits) & kDataMask));
  }
}

Bytes MakeStream(size_t size) {
  std::mt19937 rng(0x5EEDF1A7u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Bytes out = {kReportVersion, 0x02, 0x05, kStartSysex, kReportFirmware, 0x02, 0x05};
  AppendPairs(out, "StandardFirmata.ino");
  out.push_back(kEndSysex);
  out.push_back(kStartSysex);
  out.push_back(kAnalogMappingResponse);
  for (int i = 0; i < 14; ++i) out.push_back(kAnalogNotMapped);
  for (uint8_t ch = 0; ch < 6; ++ch) out.push_back(ch);
  out.push_back(kEndSysex);

  int analog[6];
  for (int& a : analog) a = 200 + below(624);
  int portBits[3] = {0, 0, 0};
  const int toggleMask[3] = {0xFC, 0x3F, 0x0F};
  int ch = 0;
  size_t nextSysex = out.size() + 5000;
  int sequence = 0;
  int statePin = 2;
  while (out.size() < size) {
    if (out.size() >= nextSysex) {
      const uint8_t mode =
          static_cast<uint8_t>(statePin < 14 ? kFirmataModeInput : kFirmataModeAnalog);
      out.insert(out.end(), {kStartSysex, kPinStateResponse, static_cast<uint8_t>(statePin), mode,
                             0x00, kEndSysex});
      statePin = statePin == 19 ? 2 : statePin + 1;
      char text[64];
      const int n = snprintf(text, sizeof text, "A%d=%d t=%d ok", sequence % 6,
                             analog[sequence % 6], sequence);
      out.push_back(kStartSysex);
      out.push_back(kStringData);
      if (n > 0 && static_cast<size_t>(n) < sizeof text) AppendPairs(out, text);
      out.push_back(kEndSysex);
      ++sequence;
      nextSysex = out.size() + 4800 + static_cast<size_t>(below(401));
      continue;
    }
    if (unit(rng) < 0.85) {
      int v = analog[ch] + below(7) - 3;
      if (v < 0) v = -v;
      if (v > 1023) v = 2046 - v;
      analog[ch] = v;
      out.insert(out.end(),
                 {static_cast<uint8_t>(kAnalogMessage | ch), static_cast<uint8_t>(v & kDataMask),
                  static_cast<uint8_t>((v >> kDataBits) & kDataMask)});
      ch = (ch + 1) % 6;
    } else {
      const int port = below(3);
      if (unit(rng) < 0.3) {
        int bit;
        do {
          bit = below(8);
        } while (((toggleMask[port] >> bit) & 1) == 0);
        portBits[port] ^= 1 << bit;
      }
      const int pv = portBits[port];
      out.insert(out.end(), {static_cast<uint8_t>(kDigitalMessage | port),
                             static_cast<uint8_t>(pv & kDataMask),
                             static_cast<uint8_t>((pv >> kDataBits) & kDataMask)});
    }
  }
  return out;
}

Bytes LoadStream() {
  const char* path = getenv("PINWRIGHT_FIRMATA_STREAM");
  if (path == nullptr || path[0] == '\0') return MakeStream(8u << 20);
  Bytes data;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return data;
  uint8_t block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, file)) > 0) data.insert(data.end(), block, block + n);
  fclose(file);
  return data;
}

// The serial port of a host that takes every byte: the firmware report in
// the stream makes the parser send the board query burst once.
int32_t AcceptAll(OrvelloParameters*, ActorInfo*, int32_t, int32_t count, const uint8_t*) {
  return count;
}

struct Counts {
  int64_t mPinChanges = 0;
  int64_t mEvents = 0;
};
void Count(void* context, int32_t code, int32_t) {
  Counts* c = static_cast<Counts*>(context);
  if (code >= 0) {
    ++c->mPinChanges;
  } else {
    ++c->mEvents;
  }
}

// `notify` null: the parser's own work alone; Count: the work a client that
// looks at every notification adds.
void ParseStream(benchmark::State& state, FirmataNotifyProc notify) {
  static const Bytes stream = LoadStream();
  if (stream.empty()) {
    state.SkipWithError("no stream (PINWRIGHT_FIRMATA_STREAM unreadable)");
    return;
  }
  HostCallbacks callbacks{};
  callbacks.SendSerialBytes = AcceptAll;
  OrvelloParameters host{};
  host.mCallbacks = &callbacks;
  ActorInfo actor{};
  Counts counts;
  const int chunk = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    counts = Counts();
    s_firmata* f = CreateFirmata(&host, &actor, 1, notify, &counts);
    if (f == nullptr) {
      state.SkipWithError("no connection");
      break;
    }
    // As a client sets the board up: digital inputs on 2..13; A0..A5 come
    // with the analog mapping in the stream.
    for (int pin = 2; pin <= 13; ++pin) SetPinMode(f, pin, kFirmataModeInput);
    state.ResumeTiming();
    const size_t total = stream.size();
    for (size_t at = 0; at < total; at += static_cast<size_t>(chunk)) {
      const size_t left = total - at;
      const int n = left < static_cast<size_t>(chunk) ? static_cast<int>(left) : chunk;
      ParseBytes(f, stream.data() + at, n);
    }
    benchmark::DoNotOptimize(f->mPins[14].mValue);
    state.PauseTiming();
    FirmataRelease(f);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(stream.size()));
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
  state.counters["pin_changes"] = static_cast<double>(counts.mPinChanges);
  state.counters["events"] = static_cast<double>(counts.mEvents);
}
void BM_ParseBytesUnoStream64(benchmark::State& state) {
  ParseStream(state, Count);
}
BENCHMARK(BM_ParseBytesUnoStream64)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_ParseBytesUnoStream64NullNotify(benchmark::State& state) {
  ParseStream(state, nullptr);
}
BENCHMARK(BM_ParseBytesUnoStream64NullNotify)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
