// STUB — replaced by the foundation work.
#include "actor/actor_data.h"
const char kActorDisplayName[] = "Pinwright ALPHA";
ActorPictInfo gPictInfo;
void ReportActorAssertion(OrvelloParameters*, const char*, int32_t) {}
void SetOutputString(ActorData*, int32_t, const char*) {}
const char* GetParameterString(OrvelloParameters*, ActorInfo*) { return ""; }
OrvyErr CreateActor(OrvelloParameters*, ActorInfo*) { return 0; }
void DisposeActor(OrvelloParameters*, ActorInfo*) {}
uint8_t GetActorDefinedArea(OrvelloParameters*, ActorInfo*, int16_t*, int16_t*, int16_t*, int16_t*) { return 1; }
void DrawActorDefinedArea(OrvelloParameters*, ActorInfo*, void*, uint16_t, uint16_t, const Rect*, const Rect*, uint8_t) {}
void FillActorInfo(ActorInfo*) {}
