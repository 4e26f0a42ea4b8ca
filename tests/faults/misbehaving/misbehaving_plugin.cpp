// A plug-in file that misbehaves on request: it loads the real plug-in file
// (PINWRIGHT_WRAPPED_PLUGIN, else the one this tree built), hands the host
// the real actor type, and then does the one wrong thing that
// PINWRIGHT_MISBEHAVIOUR names. Without it, it is the real plug-in.
//   null-definition    GetParameterString returns null
//   junk-definition    GetParameterString returns a text that is no definition
//   null-display-name  GetActorInfo leaves the display name null
//   output-9999        each activation sets output 9999 (three times)
//   output-minus-1     each activation sets output -1 (three times)
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/orvello.h"

namespace {

ActivateActorProc gRealActivate = nullptr;
int32_t gBadOutput = 0;

const char* NullDefinition(OrvelloParameters*, ActorInfo*) {
  return nullptr;
}

const char* JunkDefinition(OrvelloParameters*, ActorInfo*) {
  return "junk";
}

void ActivateSettingABadOutput(OrvelloParameters* ip, ActorInfo* actor, uint8_t activate) {
  gRealActivate(ip, actor, activate);
  Value value;
  memset(&value, 0, sizeof value);
  value.mType = kValueTypeInteger;
  value.mValue.mInteger = 1;
  for (int i = 0; i < 3; ++i) {
    (void)ip->mCallbacks->SetOutputValue(ip, actor->mHostActorRef, gBadOutput, &value);
  }
}

bool Is(const char* what, const char* name) {
  return what != nullptr && strcmp(what, name) == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void GetActorInfo(void* reserved,
                                                                    ActorInfo* info) {
  const char* path = getenv("PINWRIGHT_WRAPPED_PLUGIN");
  if (path == nullptr || *path == '\0') path = PINWRIGHT_WRAPPED_PLUGIN_PATH;
  void* real = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  void* symbol = real != nullptr ? dlsym(real, "GetActorInfo") : nullptr;
  if (symbol == nullptr) {
    // Test equipment: a wrapper without its plug-in cannot stand in for it.
    fprintf(stderr, "misbehaving plug-in: cannot load %s: %s\n", path, dlerror());
    abort();
  }
  reinterpret_cast<GetActorInfoProc>(symbol)(reserved, info);
  const char* what = getenv("PINWRIGHT_MISBEHAVIOUR");
  if (Is(what, "null-definition")) info->mGetParameterString = NullDefinition;
  if (Is(what, "junk-definition")) info->mGetParameterString = JunkDefinition;
  if (Is(what, "null-display-name")) info->mName = nullptr;
  if (Is(what, "output-9999") || Is(what, "output-minus-1")) {
    gBadOutput = Is(what, "output-9999") ? 9999 : -1;
    gRealActivate = info->mActivateActor;
    info->mActivateActor = ActivateSettingABadOutput;
  }
}
