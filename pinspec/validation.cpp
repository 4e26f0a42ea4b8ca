// STUB — replaced by the editor and undo work.
#include "actor/actor_data.h"
uint8_t ValidateFirmataSpec(TextBufferRef, int32_t*, int32_t*, char* m, int32_t s, void*, uint32_t*) { if (s > 0) m[0] = 0; return 1; }
char* ExtractNormalizedText(OrvelloParameters*, const char*, uint32_t) { return nullptr; }
