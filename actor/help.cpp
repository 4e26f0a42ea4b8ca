// STUB — replaced by the help texts work.
#include "actor/actor_data.h"
void GetHelpString(OrvelloParameters*, ActorInfo*, uint8_t, uint16_t, char* b, uint32_t c) { if (c) b[0] = 0; }
