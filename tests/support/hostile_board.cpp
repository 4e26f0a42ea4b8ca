/*
 * Holds the table of misbehaving boards from which the parameterised tests take their cases, and
 * builds the bytes for the rows that send some. A row stores a pointer to its builder, so listing
 * the rows makes no bytes: they come into being when mBytes is called. HostileBoardAttacks picks
 * the rows for one kind of board, and the last two functions give googletest a row's name and its
 * description.
 */
#include "support/hostile_board.h"

#include <ostream>
#include <random>

#include "firmata/protocol.h"

namespace {

using Pieces = std::vector<std::vector<uint8_t>>;

// A megabyte of line noise, in the 4 KB pieces a serial driver hands over.
Pieces Noise() {
  // The seed is fixed, so each run sends the same noise and a failure can be repeated.
  std::mt19937 random(15);
  // 256 pieces of 4096 bytes make 1,048,576 bytes.
  Pieces pieces(256, std::vector<uint8_t>(4096));
  for (auto& piece : pieces)
    for (uint8_t& b : piece) b = static_cast<uint8_t>(random());
  return pieces;
}

// A 100 KB sysex of each answer the plug-in reads, one after another.
Pieces LongSysexes() {
  Pieces pieces;
  for (uint8_t command :
       {firmata::kAnalogMappingResponse, firmata::kCapabilityResponse, firmata::kPinStateResponse,
        firmata::kReportFirmware, firmata::kStringData}) {
    // The filler 0x01 has its high bit clear, so it counts as sysex data and the message runs its
    // full 102,400 bytes, framing included.
    std::vector<uint8_t> sysex(100 * 1024, 0x01);
    sysex.front() = firmata::kStartSysex;
    sysex[firmata::kSysexCommandIndex] = command;
    sysex.back() = firmata::kEndSysex;
    pieces.push_back(std::move(sysex));
  }
  return pieces;
}

// Pin state answers for pins the board does not have, or in a mode they do
// not offer, with the largest state seven-bit bytes can carry.
Pieces StateAnswersForAbsentPins() {
  // The five answers of 8 bytes share one piece, so these 40 bytes are handed over together.
  Pieces pieces(1);
  for (int pin : {0x00, 0x01, 0x7F, 0x40, 0x13}) {
    const uint8_t answer[] = {firmata::kStartSysex,      firmata::kPinStateResponse,
                              static_cast<uint8_t>(pin), static_cast<uint8_t>(kFirmataModeShift),
                              firmata::kDataMask,        firmata::kDataMask,
                              firmata::kDataMask,        firmata::kEndSysex};
    pieces.front().insert(pieces.front().end(), answer, answer + sizeof answer);
  }
  return pieces;
}

// mBytes is set for the kSendBytes rows and null for the others, so check mMove before calling it.
const HostileBoardAttack sAttacks[] = {
    {"RestartInTheCapabilityResponse", "restarts in the middle of its capability response",
     HostileMove::kRestartInTheCapabilityResponse, nullptr, false, true,
     HostileMust::kLetTheUserEndIt},
    {"RestartInThePinStateAnswers", "restarts while it answers the pin state queries",
     HostileMove::kRestartInThePinStateAnswers, nullptr, false, true,
     HostileMust::kLetTheUserEndIt},
    {"SilenceInTheCapabilityResponse", "falls silent in the middle of its capability response",
     HostileMove::kFallSilentInTheCapabilityResponse, nullptr, false, true,
     HostileMust::kLetTheUserEndIt},
    {"MegabyteOfNoise", "sends a megabyte of noise between its messages", HostileMove::kSendBytes,
     Noise, false, true, HostileMust::kLetTheUserEndIt},
    {"LongSysexOfEveryAnswer", "sends a 100 KB sysex of every answer the plug-in reads",
     HostileMove::kSendBytes, LongSysexes, false, true, HostileMust::kLetTheUserEndIt},
    {"StateAnswersForAbsentPins", "answers gen spec with states of pins that are not there",
     HostileMove::kSendBytes, StateAnswersForAbsentPins, true, true, HostileMust::kLetTheUserEndIt},
    {"EveryPinWithEveryMode", "lists 128 pins, each offering all twelve modes",
     HostileMove::kListEveryPinWithEveryMode, nullptr, false, false,
     HostileMust::kGenerateEveryPin},
};

}  // namespace

// Rows are copied in table order: true gives the first six, false the last one.
std::vector<HostileBoardAttack> HostileBoardAttacks(bool carriedByImage) {
  std::vector<HostileBoardAttack> rows;
  for (const HostileBoardAttack& attack : sAttacks)
    if (attack.mImageCarries == carriedByImage) rows.push_back(attack);
  return rows;
}

// googletest makes this part of the test's name, so mName must be unique and hold just letters,
// digits and underscores.
std::string HostileBoardAttackName(const ::testing::TestParamInfo<HostileBoardAttack>& info) {
  return info.param.mName;
}

void PrintTo(const HostileBoardAttack& attack, std::ostream* os) {
  *os << "a board that " << attack.mWhat;
}
