// How fast the emulated board runs against real time, after boot, with the
// reporting a connection switches on (every analog channel and every digital
// port). A board behind a real serial port is paced to the wall clock, so it
// must run at 1x or better with room to spare on a busy machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "boards/avr/avr_board.h"

namespace {

using pwavr::AvrBoard;
using pwavr::AvrBoardModel;
using pwavr::kSimMillisecond;
using pwavr::kSimSecond;

// Simulated time per iteration: long enough that the per-call set-up of
// RunFor does not count, short enough for several iterations per run.
constexpr pwavr::SimTime kSlice = 200 * kSimMillisecond;

// REPORT_ANALOG on for each channel, REPORT_DIGITAL on for each port.
std::vector<uint8_t> ReportingOn(int channels, int ports) {
  std::vector<uint8_t> bytes;
  for (int c = 0; c < channels; ++c) {
    bytes.push_back(static_cast<uint8_t>(0xC0 | c));
    bytes.push_back(1);
  }
  for (int p = 0; p < ports; ++p) {
    bytes.push_back(static_cast<uint8_t>(0xD0 | p));
    bytes.push_back(1);
  }
  return bytes;
}

// A board of `model` made as `setup` says; null, the benchmark skipped with
// the reason, when it cannot be made.
std::unique_ptr<AvrBoard> MakeBoard(benchmark::State& state, AvrBoardModel model,
                                    const pwavr::AvrBoardSetup& setup) {
  std::string error;
  std::unique_ptr<AvrBoard> board = AvrBoard::CreateWithSetup(model, setup, &error);
  if (!board) state.SkipWithError(error.c_str());
  return board;
}

// Runs `board` a slice an iteration and counts its simulated time against
// the wall clock's in x_realtime; the simulated seconds run.
double MeasureSpeed(benchmark::State& state, AvrBoard& board) {
  double simulated = 0.0;
  double wall = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    board.RunFor(kSlice);
    const auto end = std::chrono::steady_clock::now();
    wall += std::chrono::duration<double>(end - start).count();
    simulated += static_cast<double>(kSlice) / static_cast<double>(kSimSecond);
    // The wire record grows with every report; keep memory flat.
    board.ClearWireRecord();
  }
  state.counters["x_realtime"] = wall > 0 ? simulated / wall : 0.0;
  return simulated;
}

void BM_EmulationSpeed(benchmark::State& state, AvrBoardModel model) {
  std::unique_ptr<AvrBoard> board = MakeBoard(state, model, pwavr::AvrBoardSetup());
  if (!board) return;
  // Boot: the bootloader-free image reaches its main loop within about 1.5 s.
  board->RunFor(2 * kSimSecond);
  const int ports = (board->DigitalPinCount() + 7) / 8;
  board->Send(ReportingOn(board->AnalogChannelCount(), ports));
  board->RunFor(50 * kSimMillisecond);
  board->ClearWireRecord();
  state.counters["sim_s"] = MeasureSpeed(state, *board);
}

// The board as `pinwright board` makes it (its bootloader in the boot
// section), reset as a client's open resets it `state.range(0)` ms after the
// board started, then run through the bootloader's wait and the sketch's
// start into its main loop. A client that comes early (during the sketch's
// own start) must cost what one that comes late costs.
void BM_SpeedAfterOpen(benchmark::State& state, AvrBoardModel model) {
  pwavr::AvrBoardSetup setup;
  setup.mBootloader = true;
  std::unique_ptr<AvrBoard> board = MakeBoard(state, model, setup);
  if (!board) return;
  board->RunFor(static_cast<pwavr::SimTime>(state.range(0)) * kSimMillisecond);
  board->Reset();
  board->RunFor(4 * kSimSecond);
  board->ClearWireRecord();
  MeasureSpeed(state, *board);
}

BENCHMARK_CAPTURE(BM_SpeedAfterOpen, uno, AvrBoardModel::kUno)
    ->Arg(0)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_SpeedAfterOpen, mega, AvrBoardModel::kMega)
    ->Arg(100)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

BENCHMARK_CAPTURE(BM_EmulationSpeed, uno, AvrBoardModel::kUno)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_EmulationSpeed, mega, AvrBoardModel::kMega)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
