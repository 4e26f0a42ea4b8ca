// The host runtime's memory blocks, assertion reports, the actor picture and
// the plug-in's folder: the services that hand the plug-in resources.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hostrt/runtime.h"

namespace hostrt {

namespace {

// What LoadActorPicture hands back as the host's picture; the plug-in only
// passes it on to DrawActorPicture.
constexpr uintptr_t kHostPicture = 0x91C70000u;

void* SvcAllocateMemory(OrvelloParameters* ip, uint64_t size, uint8_t clear) {
  HostImpl& host = Checked(ip, "AllocateMemory");
  if (size > host.mOptions.mMaxAllocation) return nullptr;
  const size_t body = static_cast<size_t>(size);
  // One byte at least, so that every block has an address of its own.
  void* block = clear != 0 ? std::calloc(std::max<size_t>(body, 1), 1)
                           : std::malloc(std::max<size_t>(body, 1));
  if (block != nullptr) host.mBlocks.insert(block);
  return block;
}

void SvcFreeMemory(OrvelloParameters* ip, void* block) {
  HostImpl& host = Checked(ip, "FreeMemory");
  if (block == nullptr) return;
  if (host.mBlocks.erase(block) == 0) {
    // Freeing it again, or something never allocated here, would corrupt
    // the heap: the block is left alone.
    host.Fault("FreeMemory: pointer is not a live host block (freed twice, or never allocated)");
    return;
  }
  std::free(block);
}

void SvcReportAssertion(OrvelloParameters* ip, const char* expression, const char* actorName,
                        int32_t line) {
  HostImpl& host = Checked(ip, "ReportAssertion");
  if (expression == nullptr || actorName == nullptr)
    host.Fault("ReportAssertion: null expression or actor name");
  Misbehaviour what;
  what.mKind = Misbehaviour::Kind::kAssertion;
  what.mText = expression != nullptr ? expression : "(null)";
  what.mActorName = actorName != nullptr ? actorName : "(null)";
  what.mLine = line;
  host.mChecks.Report(what);
}

OrvyErr SvcLoadActorPicture(OrvelloParameters* ip, ActorInfo* actor, int32_t, ActorPictInfo* pict) {
  HostImpl& host = Checked(ip, "LoadActorPicture");
  if (pict == nullptr) {
    host.Fault("LoadActorPicture: null picture record");
    return kOrvyErrBadArgument;
  }
  if (host.FindActor(actor) == nullptr) host.Fault("LoadActorPicture: unknown ActorInfo");
  if (!host.mOptions.mPictureLoads) return kOrvyErrBadArgument;
  pict->mLoaded = 1;
  pict->mHostPicture = OpaquePointer<void*>(kHostPicture);
  pict->mWidth = host.mOptions.mPictureWidth;
  pict->mHeight = host.mOptions.mPictureHeight;
  return kOrvyNoError;
}

void SvcDrawActorPicture(OrvelloParameters* ip, ActorInfo* actor, uint8_t, const Rect* rect,
                         const ActorPictInfo* pict) {
  HostImpl& host = Checked(ip, "DrawActorPicture");
  if (pict == nullptr || pict->mLoaded == 0) host.Fault("DrawActorPicture: picture not loaded");
  if (rect == nullptr) host.Fault("DrawActorPicture: null rectangle");
  if (host.FindActor(actor) == nullptr) host.Fault("DrawActorPicture: unknown ActorInfo");
}

OrvyErr SvcGetPluginFolderPath(OrvelloParameters* ip, ActorInfo*, int32_t, char* buffer,
                               int32_t capacity) {
  HostImpl& host = Checked(ip, "GetPluginFolderPath");
  if (buffer == nullptr || capacity <= 0) {
    host.Fault("GetPluginFolderPath: no buffer");
    return kOrvyErrBadArgument;
  }
  const std::string& folder = host.mOptions.mPluginFolder;
  const size_t room = static_cast<size_t>(capacity) - 1;
  const size_t n = std::min(room, folder.size());
  std::memcpy(buffer, folder.data(), n);
  buffer[n] = '\0';
  return folder.size() > room ? OrvyErr{kOrvyErrBadArgument} : OrvyErr{kOrvyNoError};
}

}  // namespace

void AddMemoryServices(HostCallbacks& table) {
  table.AllocateMemory = SvcAllocateMemory;
  table.FreeMemory = SvcFreeMemory;
  table.ReportAssertion = SvcReportAssertion;
  table.LoadActorPicture = SvcLoadActorPicture;
  table.DrawActorPicture = SvcDrawActorPicture;
  table.GetPluginFolderPath = SvcGetPluginFolderPath;
}

}  // namespace hostrt
