// The actions of the whole-plug-in fuzzer's input: the low four bits of an
// action's first byte say which. The seed writer (fuzz/capture) writes them
// too, and the captured seeds in fuzz/corpus keep their meaning only while
// these numbers stand.
#ifndef PINWRIGHT_FUZZ_PLUGIN_ACTIONS_OPS_H
#define PINWRIGHT_FUZZ_PLUGIN_ACTIONS_OPS_H

#include <stdint.h>

enum : uint8_t {
  kOpNewActor = 0,
  kOpRestoreActor = 1,
  kOpActivate = 2,  // with kOpActivateOn set: activate, else deactivate
  kOpInput = 3,
  kOpSerial = 4,
  kOpStoredText = 5,
  kOpEditor = 6,
  kOpUndo = 7,
  kOpRedo = 8,
  kOpHelp = 9,
  kOpDispose = 10,
  kOpFault = 11,
  kOpGenSpec = 12,
  kOpCloseDocument = 13,
  kOpOutputHook = 14,
  kOpPicture = 15,
  kOpCount = 16,
  kOpActivateOn = 0x10,
};

#endif  // PINWRIGHT_FUZZ_PLUGIN_ACTIONS_OPS_H
