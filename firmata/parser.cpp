// The incremental parser of what the board sends: framing in ParseBytes,
// dispatching one complete message in CompleteParse. The bytes are framed and
// the messages decoded by the one reader of the board's bytes
// (firmata/decoder.h); what each message does to the connection, and what
// goes back to the board, is the conversation's (firmata/conversation.h).
#include <stdlib.h>

#include "firmata/conversation.h"
#include "firmata/decoder.h"
#include "firmata/firmata.h"

using namespace firmata;

// The framing state lives in locals while bytes are only being collected
// and goes back to the record before anything that can look at it runs
// (CompleteParse, SendOwedMessages, the owner's notification), so that the
// record reads as the one-byte-at-a-time rule would have left it.
//
// A digital or analog message whose command and both data bytes lie in the
// run is decided in place: it is stored as the framing stores it, and when
// it would change nothing (a reading equal to the last) nothing is called;
// otherwise it is completed exactly as the framing would. Such messages are
// nearly all a board sends, so they have a loop of their own, and only a
// byte that starts nothing of the kind goes through the framing.
void ParseBytes(s_firmata* f, const unsigned char* bytes, int count) {
  if (bytes == nullptr || f->mReleasePending != 0 || count <= 0) return;
  ++f->mFramer.mParseDepth;
  int32_t expected = f->mFramer.mExpectedLength;
  int32_t received = f->mFramer.mReceivedLength;
  uint8_t* const buffer = f->mFramer.mBuffer;
  const unsigned char* p = bytes;
  const unsigned char* const end = bytes + count;
  // Decides the digital or analog message `b lsb msb`, already stored in
  // the buffer, as CompleteParse would; true when the owner released the
  // connection meanwhile. Inlined at both uses: at -O2 the compiler keeps it
  // out of line, and a call per message costs more than the rest of its work.
  auto decideReading = [&](uint8_t b, uint8_t lsb, uint8_t msb) __attribute__((always_inline))
                           ->bool {
    // The message is complete, so the framing starts afresh after it; and it
    // ends any announcement an F9 began.
    expected = 0;
    received = 0;
    EndBoardAnnouncement(f);
    const int32_t value = ReadingValue(lsb, msb);
    const int low = b & kCommandLowMask;
    // Each kind decides on its own branch: an analog reading nearly always
    // acts and a digital one seldom does, which one shared branch would
    // predict badly.
    if (__builtin_expect((b & kCommandTypeMask) == kAnalogMessage, 1)) {
      const int pin = AnalogReadingPin(f, low, value);
      if (__builtin_expect(pin >= 0 && !OwesWrites(f), 1)) {
        // HandleAnalogMessage, with the pin already found. What runs now
        // finds the record holding this message, complete.
        f->mFramer.mExpectedLength = kThreeByteMessageLength;
        f->mFramer.mReceivedLength = kThreeByteMessageLength;
        StoreAnalogReading(f, pin, low, value);
        Notify(f, pin, value);
        f->mFramer.mExpectedLength = 0;
        f->mFramer.mReceivedLength = 0;
        return f->mReleasePending != 0;
      }
    } else if (const unsigned acting = DigitalPinsActing(f, low, static_cast<unsigned>(value));
               acting != 0 && !OwesWrites(f)) {
      f->mFramer.mExpectedLength = kThreeByteMessageLength;
      f->mFramer.mReceivedLength = kThreeByteMessageLength;
      // HandleDigitalMessage, with the pins already found.
      HandleDigitalPins(f, low, static_cast<unsigned>(value), acting);
      f->mFramer.mExpectedLength = 0;
      f->mFramer.mReceivedLength = 0;
      return f->mReleasePending != 0;
    }
    // Changes nothing; but what short writes cut off goes out now, and the
    // message is then acted on after it, as the framing does.
    if (!OwesWrites(f)) return false;
    f->mFramer.mExpectedLength = kThreeByteMessageLength;
    f->mFramer.mReceivedLength = kThreeByteMessageLength;
    SendOwedWrites(f);
    CompleteParse(f);
    f->mFramer.mExpectedLength = 0;
    f->mFramer.mReceivedLength = 0;
    return f->mReleasePending != 0;
  };
  // A digital or analog message that the end of the last run cut after its
  // command byte or its first data byte mostly ends at the start of this
  // one: stored as the framing stores it, it is decided in place too.
  if (expected == kThreeByteMessageLength && received > 0 && received < expected &&
      StartsReading(buffer[0]) && end - p >= expected - received) {
    const uint8_t next = p[0];
    const uint8_t last = p[expected - received - 1];
    if (((next | last) & kCommandBit) == 0) {
      p += expected - received;
      if (received == 1) buffer[1] = next;
      buffer[2] = last;
      if (decideReading(buffer[0], buffer[1], buffer[2])) p = end;
    }
  }
  while (p < end) {
    while (end - p >= kThreeByteMessageLength) {
      const uint8_t b = p[0];
      const uint8_t lsb = p[1];
      const uint8_t msb = p[2];
      if (!StartsReading(b) || ((lsb | msb) & kCommandBit) != 0) break;
      // The command byte abandons whatever message was open. Stored as the
      // framing stores it, so that the record is the same however the
      // stream was split.
      buffer[0] = b;
      buffer[1] = lsb;
      buffer[2] = msb;
      p += kThreeByteMessageLength;
      if (decideReading(b, lsb, msb)) break;
    }
    if (p >= end || f->mReleasePending != 0) break;
    if (FrameByte(*p++, expected, received, buffer)) {
      f->mFramer.mExpectedLength = expected;
      f->mFramer.mReceivedLength = received;
      // The board is talking: what a short write cut off before this message
      // goes out now, ahead of the answers to the message itself. What is
      // cut while acting on it waits for the next one.
      SendOwedWrites(f);
      CompleteParse(f);
      f->mFramer.mExpectedLength = 0;
      f->mFramer.mReceivedLength = 0;
      expected = 0;
      received = 0;
      if (f->mReleasePending != 0) break;
    }
  }
  if (f->mReleasePending == 0) {
    f->mFramer.mExpectedLength = expected;
    f->mFramer.mReceivedLength = received;
  }
  if (--f->mFramer.mParseDepth == 0 && f->mReleasePending != 0) free(f);
}

void CompleteParse(s_firmata* f) {
  const int n = f->mFramer.mReceivedLength;
  const uint8_t* B = f->mFramer.mBuffer;
  if (n <= 0 || n > StoredLengthLimit(B, n)) return;
  // END_SYSEX also closes a three-byte message that is one data byte short;
  // its 7F-plus value would read as data (an analog value beyond 14 bits, a
  // digital bit from nowhere), so the decoder reads such a message as none.
  const MessageKind kind = ClassifyMessage(B, n);
  // An F9 announces a restart only when the firmware report follows it at
  // once; any other message in between ends the announcement.
  if (kind != MessageKind::kFirmwareReport) EndBoardAnnouncement(f);
  switch (kind) {
    case MessageKind::kPortLevels: {
      PortLevels levels;
      if (DecodeDigitalMessage(B, n, levels)) HandleDigitalMessage(f, levels);
      break;
    }
    case MessageKind::kAnalogReading: {
      AnalogReading reading;
      if (DecodeAnalogMessage(B, n, reading)) HandleAnalogMessage(f, reading);
      break;
    }
    case MessageKind::kProtocolVersion:
      // Sent unasked only by a board that is starting; its firmware report
      // follows.
      NoteProtocolVersion(f);
      break;
    case MessageKind::kAnalogMapping: {
      AnalogMapping mapping;
      if (DecodeAnalogMappingResponse(B, n, mapping)) HandleAnalogMappingResponse(f, mapping);
      break;
    }
    case MessageKind::kCapabilities: {
      CapabilityReader reader;
      if (StartCapabilityResponse(B, n, reader)) HandleCapabilityResponse(f, reader);
      break;
    }
    case MessageKind::kPinState: {
      PinState state;
      if (DecodePinStateResponse(B, n, state)) HandlePinStateResponse(f, state);
      break;
    }
    case MessageKind::kFirmwareReport: {
      FirmwareReport report;
      if (DecodeFirmwareReport(B, n, report)) HandleFirmwareReport(f, report);
      break;
    }
    case MessageKind::kExtendedReading:  // outside the subset: the engine sends it, never reads it
    case MessageKind::kNone:
      break;
  }
  ContinueQuietPortCheck(f);
}
