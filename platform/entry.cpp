// The plug-in's one export. Everything else in the file is hidden.
#include "actor/actor_data.h"

#if defined(_WIN32)
#define PINWRIGHT_EXPORT __declspec(dllexport)
#else
#define PINWRIGHT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" PINWRIGHT_EXPORT void GetActorInfo(void* reserved, ActorInfo* info) {
  (void)reserved;
  FillActorInfo(info);
}
