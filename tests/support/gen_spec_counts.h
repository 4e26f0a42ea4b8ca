// What gen spec is asked for: how many pins of each kind, as the actor's
// inputs 2 to 7 take them.
#ifndef PINWRIGHT_TESTS_SUPPORT_GEN_SPEC_COUNTS_H
#define PINWRIGHT_TESTS_SUPPORT_GEN_SPEC_COUNTS_H

#include <stdint.h>

#include "hostrt/check/sim_host.h"

struct GenSpecCounts {
  int64_t mDigitalIn;
  int64_t mAnalogIn;
  int64_t mEncoderIn;
  int64_t mDigitalOut;
  int64_t mPwmOut;
  int64_t mServoOut;
};

// Sets the actor's count inputs to `counts`.
void SetGenSpecCounts(orvsim::Actor* actor, const GenSpecCounts& counts);

#endif  // PINWRIGHT_TESTS_SUPPORT_GEN_SPEC_COUNTS_H
