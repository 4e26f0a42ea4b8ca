// STUB — replaced by the actor data path work.
#include "actor/actor_data.h"
void FirmataDataArrivedNotification(void*, int32_t, int32_t) {}
