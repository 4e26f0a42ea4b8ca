// The stop check the transports' long waits look at; one for every OS.
#include "serial/transport.h"

namespace pwserial {
namespace {

bool (*gStopCheck)() = nullptr;

}  // namespace

void SetStopCheck(bool (*stopRequested)()) {
  gStopCheck = stopRequested;
}

bool StopAsked() {
  return gStopCheck != nullptr && gStopCheck();
}

}  // namespace pwserial
