// The controls of the fault-injection variant of the plug-in file
// (PinwrightFaults): the same objects as the plug-in, linked with its C++
// runtime inside as the Windows and macOS builds are, plus fault_hooks.cpp,
// which routes every C++ allocation and the engine's connection allocation
// through counters that a test can make fail at the n-th call.
//
// The variant exports this one function besides GetActorInfo.
#ifndef PINWRIGHT_TESTS_FAULTS_PLUGIN_FAULT_CONTROLS_H
#define PINWRIGHT_TESTS_FAULTS_PLUGIN_FAULT_CONTROLS_H

#include <stdint.h>

struct PinwrightFaultControls {
  // Calls of operator new (every form) made by the plug-in so far; the call
  // whose number equals mFailNewAt throws std::bad_alloc (the nothrow forms
  // return null). 0 never fails.
  int64_t mNewCalls;
  int64_t mFailNewAt;
  // The same for the engine's zero-filling connection allocator, which fails
  // by returning null with errno ENOMEM.
  int64_t mEngineCalls;
  int64_t mFailEngineAt;
};

typedef PinwrightFaultControls* (*PinwrightFaultControlsProc)(void);
#define PINWRIGHT_FAULT_CONTROLS_NAME "PinwrightFaultControlsOf"

#endif  // PINWRIGHT_TESTS_FAULTS_PLUGIN_FAULT_CONTROLS_H
