// The connection record: creation, release and the reset of its pins.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "firmata/constants.h"
#include "firmata/firmata.h"
#include "firmata/marshaller.h"
#include "firmata/shared_levels.h"

void* (*gFirmataAllocate)(size_t count, size_t size) = calloc;

s_firmata* CreateFirmata(OrvelloParameters* ip, ActorInfo* actor, int port,
                         FirmataNotifyProc notify, void* context) {
  // Cleared first so the report names this failure even when a replacement
  // allocator forgets to set errno.
  errno = 0;
  s_firmata* f = static_cast<s_firmata*>(gFirmataAllocate(1, sizeof(s_firmata)));
  if (f == nullptr) {
    if (errno == 0) errno = ENOMEM;
    perror(firmata::kAllocationFailureText);
    return nullptr;
  }
  f->mHostParams = ip;
  f->mActor = actor;
  f->mSerialPort = port;
  f->mNotifyProc = notify;
  f->mNotifyContext = context;
  InitPins(f);
  f->mExchange.mBoardQueryPending = 1;
  f->mExchange.mFirmwareReceived = 0;
  f->mExchange.mCapabilitiesReceived = 0;
  f->mExchange.mAnalogMappingReceived = 0;
  f->mExchange.mPinStatesReceived = 0;
  f->mExchange.mAwaitedStatePin = -1;
  f->mExchange.mFirmwareQueriesOwed = 0;
  f->mExchange.mBoardAnnounced = 0;
  f->mExchange.mBoardQueryInProgress = 0;
  f->mExchange.mBoardRestarts = 0;
  f->mFramer.mParseDepth = 0;
  f->mReleasePending = 0;
  f->mOwed.mOwedQueries = 0;
  f->mOwed.mOwedAny = 0;
  f->mOwed.mBoardSysexOpen = 0;
  f->mExchange.mBoardRestarting = 0;
  f->mQuiet.mQuietPorts = 0;
  f->mQuiet.mQuietCheckStage = kQuietStageIdle;
  f->mQuiet.mQuietCheckPin = 0;
  f->mQuiet.mQuietAnswersAhead = 0;
  f->mQuiet.mQuietPinsReady = 0;
  f->mQuiet.mQuietPortsKnown = 0;
  f->mExchange.mPinTableKnown = 0;
  f->mExchange.mCapabilityAnswersAwaited = 0;
  f->mExchange.mFirmwareQueryBehindAnswer = 0;
  firmata::EndMappingHold(f);
  // The first firmware report releases the board query burst; a short write
  // here just means that report comes only when the board restarts.
  (void)SendFirmwareReportRequest(f, true);
  return f;
}

void InitPins(s_firmata* f) {
  f->mFramer.mExpectedLength = 0;
  f->mFramer.mReceivedLength = 0;
  f->mExchange.mReportingEnabled = 0;
  for (FirmataPin& pin : f->mPins) {
    pin.mMode = kFirmataModeUnset;
    pin.mAnalogChannel = kFirmataNoAnalogChannel;
    for (int m = 0; m < kFirmataModeCount; ++m) {
      pin.mSupportedModes[m] = 0;
      pin.mResolutions[m] = 0;
    }
    pin.mValue = 0;
    pin.mHasReported = 0;
    pin.mStateAnswersOwed = 0;
    pin.mStaleStateAnswers = 0;
    pin.mModeSent = 0;
    pin.mValueWritten = 0;
    pin.mPortBitClear = 0;
    pin.mQuietCheck = kQuietCheckNone;
    pin.mQuietDetour = kQuietDetourNone;
    pin.mPullupByPortBit = 0;
  }
  UpdateAnalogChannelPins(f);
  UpdatePinReadings(f);
}

void UpdatePinReadings(s_firmata* f) {
  for (int pin = 0; pin < kFirmataPinCount; ++pin) UpdatePinReading(f, pin);
}

void FirmataRelease(s_firmata* f) {
  if (f == nullptr) return;
  // Its outputs are no longer anyone's to keep: the other connections on
  // its port stop writing their last levels.
  firmata::ForgetSharedLevels(f);
  if (f->mFramer.mParseDepth > 0) {
    // The parse that called out to the owner still works on the record;
    // it frees it on its way out, having told and sent nothing more.
    f->mReleasePending = 1;
    f->mNotifyProc = nullptr;
    return;
  }
  free(f);
}

void UpdateAnalogChannelPins(s_firmata* f) {
  for (uint8_t& pin : f->mPinTables.mAnalogChannelPins) pin = kFirmataNoAnalogPin;
  // From the top, so that the lowest pin of a channel is the one kept.
  for (int pin = kFirmataPinCount - 1; pin >= 0; --pin) {
    const uint8_t channel = f->mPins[pin].mAnalogChannel;
    if (channel < kFirmataAnalogMessageChannels) {
      f->mPinTables.mAnalogChannelPins[channel] = static_cast<uint8_t>(pin);
    }
  }
  for (int channel = 0; channel < kFirmataAnalogMessageChannels; ++channel) {
    const int pin = f->mPinTables.mAnalogChannelPins[channel];
    const FirmataPin* p = pin == kFirmataNoAnalogPin ? nullptr : &f->mPins[pin];
    f->mPinTables.mAnalogChannelReading[channel] =
        p == nullptr || p->mHasReported == 0 ? -1 : p->mValue;
  }
}

bool IsBoardQueryDue(const s_firmata* f) {
  return f->mExchange.mBoardQueryPending != 0;
}

bool IsBoardRestarting(const s_firmata* f) {
  return f->mExchange.mBoardRestarting != 0;
}

bool IsBoardReporting(const s_firmata* f) {
  return f->mExchange.mReportingEnabled != 0;
}

bool HasFirmwareVersion(const s_firmata* f) {
  return f->mFirmwareVersion[0] != '\0';
}

bool GetPinReading(const s_firmata* f, int pin, int32_t& value) {
  value = 0;
  if (pin < 0 || pin >= kFirmataPinCount || f->mPins[pin].mHasReported == 0) return false;
  value = f->mPins[pin].mValue;
  return true;
}
