// The plug-in as the host loads it: the cost of one reading from the host's
// DeliverSerial to the SetOutputValue calls it ends in, by how many input pins
// the specification holds and how many actors share the ports, with the heap
// allocations the plug-in makes per reading counted; and the cost of applying
// a specification text of 16 and 128 lines.
//
// The program fails (exit status 1) when the plug-in allocated anything while
// handling readings, so that running it is a check of the figure as well as
// a measurement; CTest runs it that way, briefly.
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/generated_spec.h"
#include "host/orvello.h"
#include "hostrt/check/sim_host.h"

// --- A counting allocator --------------------------------------------------------
// Every malloc, calloc and realloc of the process (operator new included, and
// those of the loaded plug-in, whose calls resolve to these) is counted while
// gCountAllocations is set. The bench sets it only while the plug-in's own code
// runs: on entry to its serial receiver, cleared again around every host
// service it calls, so the simulated host's bookkeeping is not counted.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
}

namespace {
bool gCountAllocations = false;
int64_t gAllocations = 0;
bool gAllocationSeen = false;  // any plug-in allocation on a reading, in any benchmark

inline void CountAllocation() {
  if (gCountAllocations) ++gAllocations;
}
}  // namespace

extern "C" void* malloc(size_t size) {
  CountAllocation();
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  CountAllocation();
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
  CountAllocation();
  return __libc_realloc(block, size);
}

namespace {

using orvsim::Actor;
using orvsim::Host;

constexpr uint16_t kFirstPort = 1;
constexpr int kReadingsPerDelivery = 20;  // 60 bytes, about what a serial read hands over
constexpr uint8_t kDigitalMessage = 0x90;

// --- The host's service table, wrapped ---------------------------------------------

const HostCallbacks* gHostServices = nullptr;  // the simulated host's own table
HostCallbacks gWrappedServices;                // what the plug-in is given instead

// Host code runs with counting off; the plug-in's code around it with counting on.
class HostCode {
 public:
  HostCode() : mWasCounting(gCountAllocations) { gCountAllocations = false; }
  ~HostCode() { gCountAllocations = mWasCounting; }
  HostCode(const HostCode&) = delete;
  HostCode& operator=(const HostCode&) = delete;

 private:
  bool mWasCounting;
};

struct ReceiverTrampoline {
  MessageReceiveProc mProc;
  void* mContext;
};
std::vector<std::unique_ptr<ReceiverTrampoline>> gTrampolines;

void CountingReceive(OrvelloParameters* ip, uint32_t reserved, uint16_t port, const uint8_t* bytes,
                     uint32_t count, void* context) {
  const ReceiverTrampoline* t = static_cast<const ReceiverTrampoline*>(context);
  gCountAllocations = true;
  t->mProc(ip, reserved, port, bytes, count, t->mContext);
  gCountAllocations = false;
}

MessageReceiverRef WrappedCreateMessageReceiver(OrvelloParameters* ip, MessageReceiveProc proc,
                                                uint32_t arg1, uint32_t mask, ActorInfo* owner,
                                                uint32_t arg2, void* context) {
  HostCode host;
  gTrampolines.push_back(
      std::unique_ptr<ReceiverTrampoline>(new ReceiverTrampoline{proc, context}));
  return gHostServices->CreateMessageReceiver(ip, CountingReceive, arg1, mask, owner, arg2,
                                              gTrampolines.back().get());
}

OrvyErr WrappedSetOutputValue(OrvelloParameters* ip, ActorRef ref, int32_t output,
                              const Value* value) {
  HostCode host;
  return gHostServices->SetOutputValue(ip, ref, output, value);
}

int32_t WrappedSendSerialBytes(OrvelloParameters* ip, ActorInfo* actor, int32_t port, int32_t count,
                               const uint8_t* bytes) {
  HostCode host;
  return gHostServices->SendSerialBytes(ip, actor, port, count, bytes);
}

// A serial port whose far side takes every byte and says nothing: the
// readings are delivered by the bench itself.
class SilentPort : public orvsim::SerialEndpoint {
 public:
  size_t OnBytesFromHost(const uint8_t*, size_t count) override { return count; }
};

// "PIN n DIGITAL INPUT" for `pins` pins: pin 2 alone, pins 2..19 (an Uno's
// eighteen), or every pin 0..127.
std::string DigitalInputSpec(int pins) {
  const int first = pins >= 128 ? 0 : 2;
  std::string text;
  char line[64];
  for (int i = 0; i < pins; ++i) {
    const int written =
        snprintf(line, sizeof line, "PIN %d \"in %d\" DIGITAL INPUT\n", first + i, first + i);
    if (written > 0 && static_cast<size_t>(written) < sizeof line) text += line;
  }
  return text;
}

int LastPinOf(int pins) {
  return pins >= 128 ? 127 : 2 + pins - 1;
}

// kReadingsPerDelivery digital messages, each flipping `pin`: 1, 0, 1, ...
// ending on 0, so that delivering the run again changes the pin every time.
std::vector<uint8_t> FlippingReadings(int pin) {
  std::vector<uint8_t> bytes;
  const uint8_t port = static_cast<uint8_t>(pin / 8);
  const int bit = pin % 8;
  for (int i = 0; i < kReadingsPerDelivery; ++i) {
    const int bits = (i % 2 == 0) ? (1 << bit) : 0;
    bytes.push_back(static_cast<uint8_t>(kDigitalMessage | port));
    bytes.push_back(static_cast<uint8_t>(bits & 0x7F));
    bytes.push_back(static_cast<uint8_t>((bits >> 7) & 0x7F));
  }
  return bytes;
}

// A loaded plug-in with `actors` active actors, actor k on port k, each
// connected and holding the same specification.
struct Rig {
  std::unique_ptr<Host> mHost;
  std::vector<std::unique_ptr<SilentPort>> mPorts;
  std::vector<Actor*> mActors;
  std::string mError;

  Rig(int actors, const std::string& spec) {
    orvsim::HostOptions options;
    options.mPluginPath = orvsim::DefaultPluginPath();
    mHost = Host::Create(options);
    if (!mHost || !mHost->LoadError().empty()) {
      mError = "cannot load the plug-in";
      return;
    }
    OrvelloParameters* ip = mHost->Parameters();
    gHostServices = ip->mCallbacks;
    gWrappedServices = *gHostServices;
    gWrappedServices.CreateMessageReceiver = WrappedCreateMessageReceiver;
    gWrappedServices.SetOutputValue = WrappedSetOutputValue;
    gWrappedServices.SendSerialBytes = WrappedSendSerialBytes;
    ip->mCallbacks = &gWrappedServices;
    for (int k = 0; k < actors; ++k) {
      const uint16_t port = static_cast<uint16_t>(kFirstPort + k);
      mPorts.push_back(std::unique_ptr<SilentPort>(new SilentPort));
      mHost->AttachEndpoint(port, mPorts.back().get());
      Actor* actor = mHost->NewActor();
      if (actor == nullptr) {
        mError = "no actor";
        return;
      }
      actor->Activate(true);
      actor->SetInput(1, port);
      actor->SetPrivateData(spec);
      mActors.push_back(actor);
    }
  }

  ~Rig() {
    if (mHost) {
      mHost->DisposeAllActors();
      mHost->CloseDocument();
      mHost->Parameters()->mCallbacks = gHostServices;
    }
    gTrampolines.clear();
  }
};

void BM_ReadingThroughThePlugin(benchmark::State& state) {
  const int pins = static_cast<int>(state.range(0));
  const int actors = static_cast<int>(state.range(1));
  Rig rig(actors, DigitalInputSpec(pins));
  if (!rig.mError.empty()) {
    state.SkipWithError(rig.mError.c_str());
    return;
  }
  const std::vector<uint8_t> readings = FlippingReadings(LastPinOf(pins));

  // Two deliveries per port first. The first brings every pin of the port
  // its first reading; in the second every reading must end in its output
  // and a data pulse, or the figure would time nothing.
  for (int k = 0; k < actors; ++k) {
    Actor* actor = rig.mActors[static_cast<size_t>(k)];
    rig.mHost->DeliverSerial(static_cast<uint16_t>(kFirstPort + k), readings.data(),
                             readings.size());
    actor->ClearOutputLog();
    rig.mHost->DeliverSerial(static_cast<uint16_t>(kFirstPort + k), readings.data(),
                             readings.size());
    if (actor->OutputLog().size() != 2u * kReadingsPerDelivery) {
      state.SkipWithError("a reading did not reach its output");
      return;
    }
    actor->ClearOutputLog();
  }

  gAllocations = 0;
  int64_t deliveries = 0;
  for (auto _ : state) {
    const int k = static_cast<int>(deliveries % actors);
    rig.mHost->DeliverSerial(static_cast<uint16_t>(kFirstPort + k), readings.data(),
                             readings.size());
    rig.mActors[static_cast<size_t>(k)]->ClearOutputLog();
    ++deliveries;
  }
  const int64_t readingCount = deliveries * kReadingsPerDelivery;
  state.SetItemsProcessed(readingCount);
  state.counters["ns_per_reading"] = benchmark::Counter(
      static_cast<double>(readingCount), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_reading"] =
      readingCount > 0 ? static_cast<double>(gAllocations) / static_cast<double>(readingCount) : 0;
  if (gAllocations != 0) {
    gAllocationSeen = true;
    state.SkipWithError("the plug-in allocated on the reading path");
  }
}
BENCHMARK(BM_ReadingThroughThePlugin)
    ->ArgNames({"pins", "actors"})
    ->Args({1, 1})
    ->Args({18, 1})
    ->Args({128, 1})
    ->Args({1, 8})
    ->Args({18, 8})
    ->Args({128, 8});

// The simulated host's own share of the figures above: the same deliveries
// on a port no actor listens on, so every receiver returns at once. The
// host calls each actor's receiver and checks every instance's record after
// each call, which grows with the number of actors; what a reading costs
// the plug-in is the difference.
void BM_DeliveryNoActorListensTo(benchmark::State& state) {
  const int actors = static_cast<int>(state.range(0));
  Rig rig(actors, DigitalInputSpec(1));
  if (!rig.mError.empty()) {
    state.SkipWithError(rig.mError.c_str());
    return;
  }
  const std::vector<uint8_t> readings = FlippingReadings(LastPinOf(1));
  const uint16_t unused = static_cast<uint16_t>(kFirstPort + actors);
  int64_t deliveries = 0;
  for (auto _ : state) {
    rig.mHost->DeliverSerial(unused, readings.data(), readings.size());
    ++deliveries;
  }
  const int64_t readingCount = deliveries * kReadingsPerDelivery;
  state.counters["ns_per_reading"] = benchmark::Counter(
      static_cast<double>(readingCount), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeliveryNoActorListensTo)->ArgName("actors")->Arg(1)->Arg(8);

// SetActorPrivateData on a connected actor: store, parse, split into the pin
// lists, match the properties (all kept, renamed) and send the pin modes.
void BM_ApplySpecification(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  Rig rig(1, std::string());
  if (!rig.mError.empty()) {
    state.SkipWithError(rig.mError.c_str());
    return;
  }
  Actor* actor = rig.mActors[0];
  const std::string text = GeneratedSpec(lines);
  actor->SetPrivateData(text);
  if (actor->Inputs().size() != 8u + static_cast<size_t>(lines)) {
    state.SkipWithError("the text did not become properties");
    return;
  }
  for (auto _ : state) {
    actor->SetPrivateData(text);
    rig.mHost->ClearSerialLog();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["ns_per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplySpecification)->ArgName("lines")->Arg(16)->Arg(128);

// Whether the counter sees what the plug-in allocates at all: a gen spec
// exchange ends in the generator, which builds its text on the heap inside
// the serial receiver. A counter blind to that would make 0 meaningless.
bool CounterSeesThePlugin() {
  Rig rig(1, std::string());
  if (!rig.mError.empty()) return false;
  const std::vector<std::vector<uint8_t>> replies = {
      {0xF0, 0x79, 0x02, 0x05, 0x41, 0x00, 0xF7},        // firmware report
      {0xF0, 0x6A, 0x7F, 0xF7},                          // analog mapping: pin 0 not analog
      {0xF0, 0x6C, 0x00, 0x01, 0x01, 0x01, 0x7F, 0xF7},  // pin 0: INPUT, OUTPUT
      {0xF0, 0x6E, 0x00, 0x01, 0x00, 0xF7},              // pin 0's state
  };
  rig.mActors[0]->Trigger(8);  // gen spec
  gAllocations = 0;
  for (const std::vector<uint8_t>& reply : replies) {
    rig.mHost->DeliverSerial(kFirstPort, reply.data(), reply.size());
  }
  return gAllocations > 0 && rig.mActors[0]->OutputText(2) == "ready";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!CounterSeesThePlugin()) {
    fprintf(stderr, "bench_plugin_path: the allocation counter does not see the plug-in's\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gAllocationSeen) {
    fprintf(stderr, "bench_plugin_path: the plug-in allocated memory while handling readings\n");
    return 1;
  }
  return 0;
}
