// Writes seed inputs for fuzz_plugin_actions from a real exchange: the plug-in
// talks to the StandardFirmata image on the emulated board (connect, counts,
// gen spec, readings), every byte the board sent is recorded, and the run is
// written back as the action encoding of fuzz/plugin_actions.cpp, with the
// board's bytes as serial deliveries in the chunks the wire gave them.
//
//   pinwright_capture_seeds [uno|nano|mega] OUTPUT_FOLDER
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "boards/avr/avr_board.h"
#include "fuzz/plugin_actions_ops.h"
#include "hostrt/check/sim_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

void AppendSerial(Bytes& seed, const std::vector<pwavr::WireByte>& wire, size_t from) {
  // Chunks of at most 255 bytes, split where the wire paused.
  Bytes chunk;
  for (size_t i = from; i < wire.size(); ++i) {
    chunk.push_back(wire[i].mByte);
    const bool pause = i + 1 < wire.size() && wire[i + 1].mTime - wire[i].mTime > 2000000;
    if (chunk.size() == 255 || pause || i + 1 == wire.size()) {
      seed.push_back(kOpSerial);
      seed.push_back(0);  // port 1
      seed.push_back(static_cast<uint8_t>(chunk.size()));
      seed.insert(seed.end(), chunk.begin(), chunk.end());
      chunk.clear();
    }
  }
}

void AppendInput(Bytes& seed, uint8_t index, int16_t value) {
  // The fuzzer maps `which` to 1 + which % inputs, so index - 1 names it.
  seed.push_back(kOpInput);
  seed.push_back(0);
  seed.push_back(static_cast<uint8_t>(index - 1));
  seed.push_back(static_cast<uint8_t>(value & 0xFF));
  seed.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

bool Write(const std::string& path, const Bytes& seed) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s uno|nano|mega OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  // The catalogue's names; any other stays the Uno, as it always has.
  pwavr::AvrBoardModel model = pwavr::AvrBoardModel::kUno;
  pwavr::AvrBoardModelFromName(name, &model);
  orvsim::HostOptions options;
  options.mPluginPath = orvsim::DefaultPluginPath();
  auto host = orvsim::Host::Create(options);
  std::string error;
  auto board = pwavr::AvrBoard::Create(model, &error);
  if (!host->LoadError().empty() || board == nullptr) {
    std::fprintf(stderr, "capture: %s%s\n", host->LoadError().c_str(), error.c_str());
    return 1;
  }
  host->AttachEndpoint(1, board.get());
  board->AttachToHost(host.get(), 1);
  orvsim::Actor* actor = host->NewActor();
  actor->Activate(true);
  actor->SetInput(1, 1);
  board->RunUntil([&] { return actor->OutputText(2) == "connected"; }, 4 * pwavr::kSimSecond);
  board->RunFor(300 * pwavr::kSimMillisecond);
  const size_t connected = board->FromBoard().size();
  const int16_t counts[] = {2, 2, 0, 2, 1, 1};
  for (uint8_t i = 0; i < 6; ++i) actor->SetInput(static_cast<uint8_t>(2 + i), counts[i]);
  actor->Trigger(8);
  board->RunUntil(
      [&] {
        const std::string s = actor->OutputText(2);
        return s == "ready" || s.rfind("error", 0) == 0;
      },
      4 * pwavr::kSimSecond);
  const size_t generated = board->FromBoard().size();
  board->SetAnalogInput(0, 2500);
  board->RunFor(200 * pwavr::kSimMillisecond);
  const auto& wire = board->FromBoard();

  Bytes base = {kOpNewActor, kOpActivate | kOpActivateOn, 0};
  AppendInput(base, 1, 0);  // port 1
  std::vector<pwavr::WireByte> connectPart(wire.begin(),
                                           wire.begin() + static_cast<long>(connected));
  AppendSerial(base, connectPart, 0);
  for (uint8_t i = 0; i < 6; ++i) AppendInput(base, static_cast<uint8_t>(2 + i), counts[i]);
  base.push_back(kOpGenSpec);
  base.push_back(0);
  std::vector<pwavr::WireByte> genPart(wire.begin(), wire.begin() + static_cast<long>(generated));
  AppendSerial(base, genPart, connected);

  Bytes readings = base;
  AppendSerial(readings, wire, generated);
  const Bytes tail = {kOpEditor, 0,    3,       22,      'P',     'I', 'N', ' ', '1', '3', ' ', 'D',
                      'I',       'G',  'I',     'T',     'A',     'L', ' ', 'O', 'U', 'T', 'P', 'U',
                      'T',       '\n', kOpUndo, kOpRedo, kOpHelp, 0,   3,   0,   0,   4};
  Bytes edited = readings;
  edited.insert(edited.end(), tail.begin(), tail.end());
  // A scene that deactivates the actor when an output changes, then readings.
  Bytes reentry = base;
  reentry.push_back(kOpOutputHook);
  reentry.push_back(1);
  AppendSerial(reentry, wire, generated);

  const std::string folder = argv[2];
  const bool ok = Write(folder + "/" + name + "-connect-genspec", base) &&
                  Write(folder + "/" + name + "-readings", readings) &&
                  Write(folder + "/" + name + "-edit-undo-help", edited) &&
                  Write(folder + "/" + name + "-reentry", reentry);
  std::printf("capture: %zu bytes from the %s image, status \"%s\", seeds in %s\n", wire.size(),
              name.c_str(), actor->OutputText(2).c_str(), folder.c_str());
  board->AttachToHost(nullptr, 0);
  host->DetachEndpoint(1);
  host->DisposeAllActors();
  return ok ? 0 : 1;
}
