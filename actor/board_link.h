// The instance's link to its board: the serial receiver, the connection on
// the port input, what goes to the board (modes, values) and what comes
// back from it (the connection's notifications). Included through
// actor/actor_data.h, the actor's chief header, whose legend the state tags
// below follow.
#ifndef PINWRIGHT_ACTOR_BOARD_LINK_H
#define PINWRIGHT_ACTOR_BOARD_LINK_H

#include <stdint.h>

#include "actor/instance.h"
#include "host/orvello.h"

// [active] The receiver the host calls with the bytes of any serial port
// (borrowed for the call): those of the actor's own port go to its
// connection's ParseBytes; without a connection, or from another port, they
// are dropped.
void ReceiveMessage(OrvelloParameters* ip, uint32_t reserved, uint16_t port, const uint8_t* bytes,
                    uint32_t count, void* context);
// [active & connected, inside ParseBytes] The connection's notification procedure:
// `context` is the instance's ActorData; a firmware report sets the texts
// (and sets the board up), a reading the outputs of its pin, the end of a
// capability exchange runs a pending gen spec.
void FirmataDataArrivedNotification(void* context, int32_t code, int32_t value);
// [any state] The port input: keeps, creates or replaces the connection for
// `port`; the connection borrows `ip` and the actor's ActorData for its whole
// life. A replacement sets the firmware and status outputs as activation
// does.
void HandlePortChange(OrvelloParameters* ip, ActorInfo* actor, int64_t port);
// [any state] Deactivation and disposal: disposes of the receiver and releases the
// connection, whichever of them there is; mPort is kept.
void CloseConnection(OrvelloParameters* ip, ActorData* data);

// What SendPinConfiguration sends besides the modes and the reporting
// switches, as flags.
enum : uint8_t {
  kPinConfigurationModes = 0,
  // Every output's current value after the modes (WriteOutputValues).
  kPinConfigurationValues = 1,
  // No analog mapping query: the board query burst about to go carries one.
  kPinConfigurationNoMappingQuery = 2,
};
// [any state; sends only when connected] Sends the modes of both pin lists on the connection, the
// analog mapping query, with kPinConfigurationValues every output's value,
// and asks the board to report the ports of the digital inputs again: it
// reports a port only when its level changes, so an input whose mode was
// just set would otherwise stay unread. Nothing without a connection or
// lists.
void SendPinConfiguration(ActorData* data, uint8_t flags = kPinConfigurationModes);
// [any state; sends only when connected] The modes owed since the lists were applied without a
// connection or since the connection was made, with every output's value;
// nothing when none are owed. `flags` as SendPinConfiguration's,
// kPinConfigurationValues implied.
void SendOwedPinConfiguration(ActorData* data, uint8_t flags = kPinConfigurationModes);
// [any state; sends only when connected] Writes the current value of every output-direction record,
// in text order, as a change would, except that the digital pins of one port go in one port message
// (at the place of the port's first record). Nothing without a connection or lists.
void WriteOutputValues(ActorData* data);
// [any state; sends only when connected] Writes a dynamic input's value to its record's pin, as a
// change does; nothing without a connection, lists or such a record.
void WriteDynamicInput(ActorData* data, uint16_t index, int64_t value);
// [any state; re-entrant from SetOutputValue] Sets the output of every
// input-direction record whose pin has a reading on the connection to that
// reading; the others show the next reading that comes. Outputs follow
// positions, so a text that moves pins would otherwise leave each output
// with the reading of the pin that stood there before.
void ShowLastReadings(ActorData* data);
// [active & connected, inside ParseBytes] The gen spec step run on the pin-states
// notification while a request is pending.
void GenerateSpecificationForActor(ActorData* data);
// [active & connected, inside ParseBytes] Ends a generation that stored nothing: the
// request is no longer pending, the pins the actor still shows get their
// modes and values back on the board (the passes may have set others), and
// the status shows the not-stored error.
void AbandonGeneration(ActorData* data);

#endif  // PINWRIGHT_ACTOR_BOARD_LINK_H
