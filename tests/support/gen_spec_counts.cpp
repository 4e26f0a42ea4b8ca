/*
 * Writes all six counts on each call, zeros included, with one SetInput per field in the struct's
 * order.
 */
#include "support/gen_spec_counts.h"

void SetGenSpecCounts(orvsim::Actor* actor, const GenSpecCounts& counts) {
  actor->SetInput(2, counts.mDigitalIn);
  actor->SetInput(3, counts.mAnalogIn);
  actor->SetInput(4, counts.mEncoderIn);
  actor->SetInput(5, counts.mDigitalOut);
  actor->SetInput(6, counts.mPwmOut);
  actor->SetInput(7, counts.mServoOut);
}
