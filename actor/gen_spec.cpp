// STUB — replaced by the generator work.
#include "actor/actor_data.h"
void GenerateSpecificationForActor(ActorData*) {}
