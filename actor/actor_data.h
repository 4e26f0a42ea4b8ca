// The actor's chief header: the private record of one actor instance and
// the actor's entries, in three parts:
//   actor/instance.h      the ActorData record, its numbers and its text and pin lists;
//   actor/host_entries.h  the entries the host calls, their guarded twins, editor and undo;
//   actor/board_link.h    the receiver, the connection, and what goes to and comes from the board.
//
// Every entry takes the host parameter record and the instance's ActorInfo
// first and reaches its ActorData through mActorDataPtr. An instance whose
// CreateActor could not get its record has a null mActorDataPtr; every entry
// then returns at once without touching anything.
//
// Each declaration says first, in brackets, in which host state it may be
// called, after the instance states the port input and activation make
// (active or not: the receiver registered; connected or not: mFirmata set).
// The host calls one instance's entries one at a time.
//   [any state]          active or not, connected or not;
//   [... when connected] what goes to the board goes only with a connection;
//                        without one the entry does the rest, or nothing;
//   [active]             only while the receiver is registered;
//   [active & connected, inside ParseBytes]  called back by the connection
//                        while the host's call of ReceiveMessage runs; it
//                        may release the connection;
//   [re-entrant from SetOutputValue]  the host may call the instance's
//                        entries again from inside an output it is handed;
//   [once, first], [inactive, last], [modal], [at load]: as they say.
// Then it says what it does with what it is handed: pointers are borrowed
// for the call unless the line says the entry keeps, copies or frees them.
#ifndef PINWRIGHT_ACTOR_ACTOR_DATA_H
#define PINWRIGHT_ACTOR_ACTOR_DATA_H

#include "actor/board_link.h"
#include "actor/host_entries.h"
#include "actor/instance.h"

#endif  // PINWRIGHT_ACTOR_ACTOR_DATA_H
