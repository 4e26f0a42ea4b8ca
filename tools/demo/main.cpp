// pinwright-demo: the plug-in in the simulated host, talking to a real
// StandardFirmata image on an emulated board. It connects, runs gen spec for
// a few pins, prints the status and the generated specification, then drives
// an output and shows a reading.
//
//   pinwright-demo [uno|nano|mega]
#include <stdio.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "boards/avr/avr_board.h"
#include "firmata/decoder.h"
#include "hostrt/check/sim_host.h"

using orvsim::Actor;
using pwavr::AvrBoard;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;
using pwavr::SimTime;

namespace {

constexpr uint16_t kPort = 1;

struct Request {
  uint16_t mInput;
  const char* mName;
  int64_t mCount;
};

// A few pins of each kind the Uno offers.
const Request sRequests[] = {
    {2, "digital_in", 1},  {3, "analog_in", 1}, {4, "encoder_in", 0},
    {5, "digital_out", 1}, {6, "pwm_out", 1},   {7, "servo_out", 1},
};

double Ms(SimTime t) {
  return static_cast<double>(t) / static_cast<double>(kSimMillisecond);
}

// The board pin a generated property stands for: its name is "pin N: ...".
int PinOfProperty(const orvsim::Property& property) {
  int pin = -1;
  if (sscanf(property.mName.c_str(), "pin %d:", &pin) != 1) return -1;
  return pin;
}

// The first dynamic property of `kind` whose name mentions `type`; 0 if none.
uint16_t FindProperty(const std::vector<orvsim::Property>& properties, size_t fixed,
                      const char* type) {
  for (size_t i = fixed; i < properties.size(); ++i) {
    if (properties[i].mName.find(type) != std::string::npos) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

// Whether the connection's own exchange is over: after the last capability
// response from `from` on, every pin it lists with a mode has had its state
// answered. A gen spec triggered before then would wait behind the rest of
// it. The board's bytes are read by the same reader as the plug-in's.
bool ExchangeDone(const AvrBoard& board, size_t from) {
  std::set<int> present;
  std::set<int> answered;
  bool caps = false;
  auto framer = std::make_unique<firmata::MessageFramer>();
  const std::vector<pwavr::WireByte>& wire = board.FromBoard();
  for (size_t i = from; i < wire.size(); ++i) {
    if (!firmata::FrameNextByte(*framer, wire[i].mByte)) continue;
    const uint8_t* m = framer->mBuffer;
    const int32_t n = framer->mReceivedLength;
    firmata::CapabilityReader reader;
    firmata::PinState state;
    if (firmata::StartCapabilityResponse(m, n, reader)) {
      caps = true;
      present.clear();
      answered.clear();
      firmata::CapabilityEntry entry;
      while (firmata::ReadCapabilityEntry(reader, entry)) {
        if (entry.mItem != firmata::CapabilityItem::kPinEnd) present.insert(entry.mPin);
      }
    } else if (firmata::DecodePinStateResponse(m, n, state)) {
      answered.insert(state.mPin);
    }
  }
  if (!caps) return false;
  for (int pin : present)
    if (answered.count(pin) == 0) return false;
  return true;
}

int Fail(const char* what, const Actor* actor) {
  fprintf(stderr, "pinwright-demo: %s (status \"%s\")\n", what,
          actor != nullptr ? actor->OutputText(2).c_str() : "");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  AvrBoardModel model = AvrBoardModel::kUno;
  if (argc > 1 && !pwavr::AvrBoardModelFromName(argv[1], &model)) {
    fprintf(stderr, "usage: pinwright-demo [uno|nano|mega]\n");
    return 2;
  }

  orvsim::HostOptions options;
  options.mPluginPath = orvsim::DefaultPluginPath();
  std::unique_ptr<orvsim::Host> host = orvsim::Host::Create(options);
  if (!host || !host->LoadError().empty()) {
    fprintf(stderr, "pinwright-demo: cannot load %s: %s\n", options.mPluginPath.c_str(),
            host ? host->LoadError().c_str() : "no host");
    return 1;
  }
  std::string error;
  std::unique_ptr<AvrBoard> board = AvrBoard::Create(model, &error);
  if (!board) {
    fprintf(stderr, "pinwright-demo: %s\n", error.c_str());
    return 1;
  }
  host->AttachEndpoint(kPort, board.get());
  board->AttachToHost(host.get(), kPort);
  printf("Plug-in:  %s\n", options.mPluginPath.c_str());
  printf("Board:    emulated %s running %s\n", pwavr::AvrBoardModelName(model),
         pwcatalogue::FindBoardImage(pwcatalogue::ImageFolders(), pwcatalogue::ImageKind::kFirmware,
                                     pwavr::AvrBoardOf(model))
             .c_str());
  printf("          on serial port %u at %u baud\n\n", kPort, pwavr::kAvrBoardBaud);

  Actor* actor = host->NewActor();
  if (actor == nullptr) return Fail("the plug-in made no actor", nullptr);
  actor->Activate(true);
  const size_t connectMark = board->FromBoard().size();
  actor->SetInput(1, kPort);
  const bool connected =
      board->RunUntil([&] { return actor->OutputText(2) == "connected"; }, 4 * kSimSecond);
  printf("connect   firmware \"%s\", status \"%s\" at %.0f ms simulated\n",
         actor->OutputText(1).c_str(), actor->OutputText(2).c_str(), Ms(board->Now()));
  if (!connected) return Fail("no firmware report", actor);
  // Let the connection's own capability exchange finish before asking again,
  // so that the time printed is gen spec's alone.
  if (!board->RunUntil([&] { return ExchangeDone(*board, connectMark); }, 2 * kSimSecond)) {
    return Fail("the connection's own exchange did not finish", actor);
  }
  printf("exchange  every present pin's state answered at %.0f ms simulated\n", Ms(board->Now()));

  printf("gen spec ");
  for (const Request& r : sRequests) {
    actor->SetInput(r.mInput, r.mCount);
    printf(" %s %lld", r.mName, static_cast<long long>(r.mCount));
  }
  printf("\n");
  const SimTime start = board->Now();
  actor->Trigger(8);
  printf("status    \"%s\"\n", actor->OutputText(2).c_str());
  const bool generated = board->RunUntil(
      [&] {
        const std::string s = actor->OutputText(2);
        return s == "ready" || s.compare(0, 6, "error:") == 0;
      },
      3 * kSimSecond);
  printf("status    \"%s\" after %.1f ms simulated\n\n", actor->OutputText(2).c_str(),
         Ms(board->Now() - start));
  if (!generated) return Fail("gen spec did not finish", actor);
  printf("--- generated specification ---\n%s--- end ---\n\n", actor->SavePrivateData().c_str());
  board->RunFor(50 * kSimMillisecond);

  // Drive: the generated digital output, then the PWM output at half.
  const uint16_t digitalOut = FindProperty(actor->Inputs(), 8, "digital output");
  if (digitalOut != 0) {
    const int pin = PinOfProperty(actor->Inputs()[digitalOut - 1u]);
    const int before = board->DigitalLevel(pin);
    actor->SetInput(digitalOut, 1);
    board->RunFor(20 * kSimMillisecond);
    printf("drive     input %u \"%s\" = 1: Arduino pin %d went %s -> %s\n", digitalOut,
           actor->Inputs()[digitalOut - 1u].mName.c_str(), pin, before ? "HIGH" : "LOW",
           board->DigitalLevel(pin) ? "HIGH" : "LOW");
    if (board->DigitalLevel(pin) != 1) return Fail("the digital output did not go high", actor);
  }
  const uint16_t pwmOut = FindProperty(actor->Inputs(), 8, "pwm output");
  if (pwmOut != 0) {
    const int pin = PinOfProperty(actor->Inputs()[pwmOut - 1u]);
    actor->SetInput(pwmOut, 128);
    board->RunFor(20 * kSimMillisecond);
    const pwavr::PinWaveform wave = board->MeasurePin(pin, board->Now(), board->Now());
    printf("drive     input %u \"%s\" = 128: Arduino pin %d duty %.1f %% at %.0f Hz\n", pwmOut,
           actor->Inputs()[pwmOut - 1u].mName.c_str(), pin, wave.mDutyCycle * 100.0,
           wave.mPeriodUs > 0 ? 1e6 / wave.mPeriodUs : 0.0);
  }

  // Read: 2.5 V on analog channel 0.
  const uint16_t analogIn = FindProperty(actor->Outputs(), 3, "analog input");
  if (analogIn != 0) {
    actor->ClearOutputLog();
    board->SetAnalogInput(0, 2500);
    board->RunFor(100 * kSimMillisecond);
    int pulses = 0;
    for (const orvsim::OutputChange& c : actor->OutputLog()) pulses += c.mOutput == 3 ? 1 : 0;
    printf(
        "read      A0 at 2500 mV: output %u \"%s\" = %lld, \"data\" pulsed %d time(s) in 100 ms\n",
        analogIn, actor->Outputs()[analogIn - 1u].mName.c_str(),
        static_cast<long long>(actor->OutputInteger(analogIn)), pulses);
  }

  board->AttachToHost(nullptr, 0);
  host->DetachEndpoint(kPort);
  host->DisposeActor(actor);
  host->CloseDocument();
  int status = 0;
  for (const std::string& fault : host->Faults()) {
    fprintf(stderr, "pinwright-demo: host fault: %s\n", fault.c_str());
    status = 1;
  }
  for (const orvsim::AssertionReport& report : host->Assertions()) {
    fprintf(stderr, "pinwright-demo: assertion \"%s\" at line %d\n", report.mExpression.c_str(),
            report.mLine);
    status = 1;
  }
  printf("\n%.2f s of simulated time in all\n", Ms(board->Now()) / 1000.0);
  return status;
}
