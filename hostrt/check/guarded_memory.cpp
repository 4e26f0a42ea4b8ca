// The checker's memory: blocks and bytes with guard bytes around them,
// filled so that reading before writing shows, and held back when freed so
// that a write through a stale pointer shows.
#include <cstdlib>
#include <cstring>

#include "hostrt/check/checked_host.h"

namespace orvsim {

namespace {

bool GuardIntact(const uint8_t* guard) {
  for (size_t i = 0; i < kGuardSize; ++i)
    if (guard[i] != kGuardByte) return false;
  return true;
}

// The first changed byte ends the scan, so a block gives at most one report per check however much
// of it was overwritten.
void CheckQuarantined(const Block& b, std::vector<std::string>& out) {
  const uint8_t* body = b.mBase + kGuardSize;
  for (uint64_t i = 0; i < b.mSize; ++i) {
    if (body[i] != kFreedByte) {
      out.push_back("a block of " + std::to_string(b.mSize) + " written after it was freed");
      return;
    }
  }
}

void CheckRetired(const GuardedBytes& bytes, std::vector<std::string>& out) {
  if (!bytes.StillFreed())
    out.push_back("a text buffer's old bytes written after it was unlocked or disposed");
}

}  // namespace

// The fill covers the whole run and the last 16 bytes are then turned into the guard. A size of 10
// makes 26 bytes, with the guard at offsets 10 to 25, while Size() still answers 10. There is no
// guard in front, unlike for Allocate's blocks.
GuardedBytes::GuardedBytes(size_t size, uint8_t fill, std::set<GuardedBytes*>* registry)
    : mSize(size), mBytes(size + kGuardSize, fill), mRegistry(registry) {
  std::memset(mBytes.data() + size, kGuardByte, kGuardSize);
  if (mRegistry != nullptr) mRegistry->insert(this);
}

bool GuardedBytes::Intact() const {
  return GuardIntact(mBytes.data() + mSize);
}

void GuardedBytes::Unregister() {
  if (mRegistry != nullptr) mRegistry->erase(this);
  // Clearing the pointer makes a second call harmless, which matters because RetireBytes
  // unregisters the bytes and their destructor does so again later.
  mRegistry = nullptr;
}

bool GuardedBytes::StillFreed() const {
  for (size_t i = 0; i < mSize; ++i)
    if (mBytes[i] != kFreedByte) return false;
  return true;
}

// Only text buffers enter the registry, so CheckGuards looks at those alone. Whoever asks for
// kForPlugin bytes has to call Intact() itself, as the actor's entries do.
std::unique_ptr<hostrt::HostBytes> CheckedHost::NewBytes(size_t size, hostrt::BytesUse use) {
  switch (use) {
    case hostrt::BytesUse::kTextBuffer:
      // A new buffer holds garbage until the plug-in writes it.
      return std::make_unique<GuardedBytes>(size, kUninitialisedByte, &mLiveTextBytes);
    case hostrt::BytesUse::kForPlugin:
      return std::make_unique<GuardedBytes>(size, kUnwrittenByte, nullptr);
    case hostrt::BytesUse::kFromHost:
      break;
  }
  return std::make_unique<GuardedBytes>(size, 0, nullptr);
}

void CheckedHost::RetireBytes(std::unique_ptr<hostrt::HostBytes> bytes) {
  // Every HostBytes this host's runtime holds was made by NewBytes above.
  std::unique_ptr<GuardedBytes> retired(static_cast<GuardedBytes*>(bytes.release()));
  // The bytes leave the live registry first, so CheckGuards sees them only as retired ones from
  // here on.
  retired->Unregister();
  std::memset(retired->Data(), kFreedByte, retired->Size());
  mRetiredTextBytes.push_back(std::move(retired));
  // The 257th retired buffer pushes out the oldest, which is checked one last time before its
  // memory goes.
  if (mRetiredTextBytes.size() > kQuarantineLength) {
    CheckRetired(*mRetiredTextBytes.front(), mFaults);
    mRetiredTextBytes.erase(mRetiredTextBytes.begin());
  }
}

void* CheckedHost::Allocate(uint64_t size, uint8_t clear) {
  ++mCalls.mAllocations;
  // The plan is tried before the size limit, so a request that is too large also counts towards
  // the n-th allocation.
  if (Countdown(mFailAllocation)) return nullptr;
  if (size > mOptions.mMaxAllocation) return nullptr;
  const size_t body = static_cast<size_t>(size);
  // A request for 100 bytes takes 132: the guard at 0, the block at 16 and the second guard at
  // 116. The plug-in gets base + 16, and that address is the key in mBlocks, so Free must be given
  // exactly it.
  auto* base = static_cast<uint8_t*>(std::malloc(body + 2 * kGuardSize));
  if (base == nullptr) return nullptr;
  std::memset(base, kGuardByte, kGuardSize);
  // A block not asked to be cleared holds garbage, so reading it before
  // writing shows up as wrong data rather than as lucky zeros.
  std::memset(base + kGuardSize, clear != 0 ? 0 : kUninitialisedByte, body);
  std::memset(base + kGuardSize + body, kGuardByte, kGuardSize);
  uint8_t* block = base + kGuardSize;
  uintptr_t key = reinterpret_cast<uintptr_t>(block);
  mBlocks[key] = Block{size, base};
  mFreedBlocks.erase(key);
  return block;
}

void CheckedHost::Free(void* block) {
  if (block == nullptr) return;
  uintptr_t key = reinterpret_cast<uintptr_t>(block);
  auto it = mBlocks.find(key);
  if (it == mBlocks.end()) {
    // A second free is recognised only while the block is in quarantine. Once it has been pushed
    // out, its address is forgotten and is reported as no host block.
    Fault(mFreedBlocks.count(key) != 0 ? "FreeMemory: block freed twice"
                                       : "FreeMemory: pointer is not a host block");
    return;
  }
  // This refers into mBlocks, so the entry may be erased only after its last use below; the
  // quarantine gets a copy.
  const Block& b = it->second;
  if (!GuardIntact(b.mBase))
    Fault("FreeMemory: bytes before a block of " + std::to_string(b.mSize) + " overwritten");
  if (!GuardIntact(b.mBase + kGuardSize + b.mSize))
    Fault("FreeMemory: bytes past a block of " + std::to_string(b.mSize) + " overwritten");
  std::memset(b.mBase + kGuardSize, kFreedByte, static_cast<size_t>(b.mSize));
  mQuarantine.push_back(b);
  if (mQuarantine.size() > kQuarantineLength) {
    // The last check has to come before std::free, since it reads the block's bytes.
    CheckQuarantined(mQuarantine.front(), mFaults);
    mFreedBlocks.erase(reinterpret_cast<uintptr_t>(mQuarantine.front().mBase + kGuardSize));
    std::free(mQuarantine.front().mBase);
    mQuarantine.erase(mQuarantine.begin());
  }
  mBlocks.erase(it);
  mFreedBlocks.insert(key);
}

// Nothing is cleared here, so the same damage is reported again on the next call. Blocks already
// pushed out of quarantine are not seen, as their check went to mFaults at that time.
void CheckedHost::CheckGuards(std::vector<std::string>& out) const {
  for (const auto& entry : mBlocks) {
    const Block& b = entry.second;
    if (!GuardIntact(b.mBase) || !GuardIntact(b.mBase + kGuardSize + b.mSize))
      out.push_back("guard bytes of a live block of " + std::to_string(b.mSize) + " overwritten");
  }
  for (const GuardedBytes* bytes : mLiveTextBytes)
    if (!bytes->Intact()) out.push_back("a live text buffer written past its end");
  for (const Block& b : mQuarantine) CheckQuarantined(b, out);
  for (const auto& bytes : mRetiredTextBytes) CheckRetired(*bytes, out);
}

}  // namespace orvsim
