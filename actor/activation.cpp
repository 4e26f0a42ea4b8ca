// Activation, the serial receiver and the port input: the actor's link to one
// of the host's serial ports. The host hands every receiver the bytes of every
// port, so each instance keeps only those of its own port.
#include <stdint.h>

#include <limits>

#include "actor/actor_data.h"
#include "firmata/firmata.h"

namespace {

const char kFirmwareUnknownText[] = "???";

// Host arguments of CreateMessageReceiver that the actor passes as they are.
const uint32_t kReceiverArgument = 0;
const uint32_t kReceiverMask = 0x80000000u;
const uint32_t kReceiverSecondArgument = 0;

// The port number the host gives is 16 bits wide, but ports are numbered in
// one byte: a host that sets flags in the high byte still means the port in
// the low one.
const uint16_t kPortNumberMask = 0x00FF;

// What the outputs show before a board has said what it runs.
void ShowNoBoardYet(ActorData* data) {
  SetOutputString(data, kOutputFirmware, kFirmwareUnknownText);
  SetOutputString(data, kOutputStatus, "");
}

}  // namespace

void ActivateActor(OrvelloParameters* ip, ActorInfo* actor, uint8_t activate) {
  ActorData* data = GetActorData(actor);
  if (!data) return;
  const HostCallbacks* host = ip->mCallbacks;

  if (activate != 0) {
    // A second activation without a deactivation between them must not
    // register a second receiver: the first would leak, and every byte would
    // reach the parser twice.
    if (data->mMessageReceiver == nullptr) {
      data->mMessageReceiver =
          host->CreateMessageReceiver(ip, GuardedReceiveMessage, kReceiverArgument, kReceiverMask,
                                      actor, kReceiverSecondArgument, actor);
    }
    ShowNoBoardYet(data);
    // An existing connection (port set while inactive) stays as it is. Its
    // firmware query went out while nobody listened, and the board's answer
    // with it: it asks again, or it would never show the board, set it up
    // or read an input. Looked up afresh: setting the texts may have
    // released it.
    s_firmata* f = data->mFirmata;
    if (f != nullptr && !HasFirmwareVersion(f)) SendFirmwareReportRequest(f, true);
    return;
  }

  CloseConnection(ip, data);
  // mPort is kept: the same port value later makes a new connection on it.
}

void CloseConnection(OrvelloParameters* ip, ActorData* data) {
  if (data->mMessageReceiver != nullptr) {
    ip->mCallbacks->DisposeMessageReceiver(ip, data->mMessageReceiver);
    data->mMessageReceiver = nullptr;
  }
  if (data->mFirmata != nullptr) {
    FirmataRelease(data->mFirmata);
    data->mFirmata = nullptr;
  }
  data->mPinConfigPending = 0;
}

void ReceiveMessage(OrvelloParameters* ip, uint32_t reserved, uint16_t port, const uint8_t* bytes,
                    uint32_t count, void* context) {
  (void)ip;
  (void)reserved;
  ActorData* data = GetActorData(static_cast<ActorInfo*>(context));
  if (!data) return;
  if (data->mFirmata == nullptr || bytes == nullptr) return;
  if (static_cast<int64_t>(port & kPortNumberMask) != data->mPort) return;

  // ParseBytes counts in int; a run longer than that goes in pieces, which the
  // incremental parser takes as it would any split of the stream.
  const uint32_t kLargestPiece = static_cast<uint32_t>(std::numeric_limits<int>::max());
  while (count > 0 && data->mFirmata != nullptr) {
    const uint32_t piece = count < kLargestPiece ? count : kLargestPiece;
    ParseBytes(data->mFirmata, bytes, static_cast<int>(piece));
    bytes += piece;
    count -= piece;
  }
}

void HandlePortChange(OrvelloParameters* ip, ActorInfo* actor, int64_t port) {
  ActorData* data = GetActorData(actor);
  if (!data) return;

  bool replaced = false;
  if (port != data->mPort) {
    data->mPort = port;
    if (data->mFirmata != nullptr) {
      FirmataRelease(data->mFirmata);
      data->mFirmata = nullptr;
      replaced = true;
    }
  }
  if (data->mFirmata != nullptr) {
    // The same port again: the connection and all it learnt about the board
    // stay; nothing is sent.
    data->mFirmata->mSerialPort = static_cast<int32_t>(port);
    return;
  }
  // CreateFirmata sends the firmware query at once; the pin modes of the
  // current lists follow at the next property change.
  data->mFirmata = CreateFirmata(ip, actor, static_cast<int32_t>(data->mPort),
                                 GuardedFirmataDataArrivedNotification, data);
  data->mPinConfigPending = 1;
  // The old board's texts would make a port with nothing on it look right:
  // the new connection shows what activation shows until its board answers.
  if (replaced) ShowNoBoardYet(data);
}
