// The exit statuses of pinwright: one per thing the user has to do about it.
#ifndef PINWRIGHT_TOOLS_PINWRIGHT_EXIT_STATUS_H
#define PINWRIGHT_TOOLS_PINWRIGHT_EXIT_STATUS_H

namespace pwtool {

enum ExitStatus {
  kExitOk = 0,
  kExitRejected = 1,       // check found errors; gen spec ended other than "ready"
  kExitUsage = 2,          // unknown command, option, board or value
  kExitUnreadable = 3,     // a specification file cannot be read (or the output written)
  kExitNoDevice = 4,       // no such device or host
  kExitPermission = 5,     // the device may not be opened by this user
  kExitBusy = 6,           // another program has the device
  kExitTimeout = 7,        // nothing (or not enough) answered within --timeout
  kExitNotFirmata = 8,     // bytes arrived, none of them Firmata
  kExitLinkLost = 9,       // the device vanished or the peer closed mid-run
  kExitInternal = 10,      // the plug-in would not load, or misbehaved in the host
  kExitNoBootloader = 11,  // flash: no bootloader answered after its tries
  kExitWrongChip = 12,     // flash: the chip is not the one of the board named
  kExitBadImage = 13,      // flash: the image is not Intel HEX or does not fit the chip
  kExitVerify = 14,        // flash: what was read back differs from what was written
  kExitInterrupted = 130,  // Ctrl-C before the board had answered (128 + SIGINT, as shells give)
};

}  // namespace pwtool

#endif  // PINWRIGHT_TOOLS_PINWRIGHT_EXIT_STATUS_H
