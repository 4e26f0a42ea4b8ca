// The emulated board's fixed analog inputs, as if a potentiometer sat on each,
// so that a specification with analog inputs shows readings on sim: ports
// and on `pinwright board`: A0 2.5 V, A1 1 V, A2 4 V, A3 0.5 V, A4 3 V, A5
// 5 V; the Nano's and the Mega's further channels stay at 0 V.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_BENCH_INPUTS_H
#define PINWRIGHT_TOOLS_PINWRIGHT_BENCH_INPUTS_H

#include "boards/avr/avr_board.h"

namespace pwtool {

void ApplyBenchInputs(pwavr::AvrBoard& board);

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_BENCH_INPUTS_H
