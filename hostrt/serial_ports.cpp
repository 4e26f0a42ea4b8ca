// The host runtime's serial side: message receivers, the plug-in's serial
// output, and the ports' endpoints whose bytes the host delivers.
#include <algorithm>

#include "hostrt/runtime.h"

namespace hostrt {

namespace {

MessageReceiverRef SvcCreateMessageReceiver(OrvelloParameters* ip, MessageReceiveProc proc,
                                            uint32_t, uint32_t, ActorInfo* owner, uint32_t,
                                            void* context) {
  HostImpl& host = Checked(ip, "CreateMessageReceiver");
  if (proc == nullptr) {
    host.Fault("CreateMessageReceiver: null procedure");
    return nullptr;
  }
  uintptr_t handle = host.mNextReceiver;
  host.mNextReceiver += kHandleStep;
  host.mReceivers[handle] = Receiver{proc, context, owner};
  return reinterpret_cast<MessageReceiverRef>(handle);
}

void SvcDisposeMessageReceiver(OrvelloParameters* ip, MessageReceiverRef receiver) {
  HostImpl& host = Checked(ip, "DisposeMessageReceiver");
  uintptr_t handle = reinterpret_cast<uintptr_t>(receiver);
  // Handles are never reused, so one below the next is one this host gave.
  if (host.mReceivers.erase(handle) == 0) {
    host.Fault(handle >= kFirstReceiverHandle && handle < host.mNextReceiver
                   ? "DisposeMessageReceiver: receiver disposed twice"
                   : "DisposeMessageReceiver: unknown receiver");
  }
}

int32_t SvcSendSerialBytes(OrvelloParameters* ip, ActorInfo* actor, int32_t port, int32_t count,
                           const uint8_t* bytes) {
  HostImpl& host = Checked(ip, "SendSerialBytes");
  (void)actor;  // engine tests write through a bare ActorInfo; any is accepted
  if (count < 0 || (count > 0 && bytes == nullptr)) {
    host.Fault("SendSerialBytes: bad byte count or null bytes");
    return 0;
  }
  if (port < kFirstPort || port > kLastPort) return 0;
  size_t accepted = static_cast<size_t>(count);
  SerialEndpoint* endpoint = host.mEndpoints[port];
  if (endpoint != nullptr && accepted > 0)
    accepted = std::min(accepted, endpoint->OnBytesFromHost(bytes, accepted));
  return static_cast<int32_t>(accepted);
}

}  // namespace

void AddSerialServices(HostCallbacks& table) {
  table.CreateMessageReceiver = SvcCreateMessageReceiver;
  table.DisposeMessageReceiver = SvcDisposeMessageReceiver;
  table.SendSerialBytes = SvcSendSerialBytes;
}

void HostImpl::AttachEndpoint(uint16_t port, SerialEndpoint* endpoint) {
  if (port < kFirstPort || port > kLastPort) {
    Fault("AttachEndpoint: ports are 1 to 8");
    return;
  }
  mEndpoints[port] = endpoint;
}

void HostImpl::DetachEndpoint(uint16_t port) {
  if (port >= kFirstPort && port <= kLastPort) mEndpoints[port] = nullptr;
}

void HostImpl::DeliverSerial(uint16_t port, const uint8_t* bytes, size_t count) {
  // A host delivers serial data from its own loop, never while the plug-in is
  // inside one of its calls: the receiver would run nested in the plug-in's
  // own work (a SendSerialBytes from the middle of a parse, say).
  if (mDepth != 0) {
    Fault("DeliverSerial: bytes on port " + std::to_string(port) +
          " pushed inside a plug-in call; an endpoint must queue them for Service");
    return;
  }
  // The receiver sees a host-owned copy, valid only during the call.
  std::vector<uint8_t> copy(bytes, bytes + count);
  std::vector<uintptr_t> handles;
  handles.reserve(mReceivers.size());
  for (auto& r : mReceivers) handles.push_back(r.first);
  for (uintptr_t h : handles) {
    auto it = mReceivers.find(h);
    if (it == mReceivers.end()) continue;  // disposed by an earlier delivery
    Receiver r = it->second;
    PluginCall call(*this, "ReceiveMessage");
    r.mProc(&mParameters, 0, port, copy.data(), static_cast<uint32_t>(count), r.mContext);
  }
}

int HostImpl::Pump(int maxRounds) {
  int rounds = 0;
  while (rounds < maxRounds) {
    bool busy = false;
    for (uint16_t port = kFirstPort; port <= kLastPort; ++port)
      if (mEndpoints[port] != nullptr && mEndpoints[port]->Service(*this, port)) busy = true;
    if (!busy) break;
    ++rounds;
  }
  return rounds;
}

}  // namespace hostrt
