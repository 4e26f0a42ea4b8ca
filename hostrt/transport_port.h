// A real transport as a serial port of the host runtime: what the plug-in
// writes goes out on the transport, what arrives is delivered to the host's
// receivers, outside any plug-in call, when the owner polls.
#ifndef PINWRIGHT_HOSTRT_TRANSPORT_PORT_H
#define PINWRIGHT_HOSTRT_TRANSPORT_PORT_H

#include <functional>

#include "hostrt/host.h"
#include "serial/transport.h"

namespace hostrt {

using pwserial::LinkError;
using pwserial::LinkStatus;
using pwserial::Transport;

class TransportEndpoint final : public SerialEndpoint {
 public:
  // Both are borrowed and must outlive the endpoint.
  TransportEndpoint(Transport& transport, Host& host, uint16_t port)
      : mTransport(transport), mHost(host), mPort(port) {}

  // Writes the plug-in's bytes at once. After a failed write the port takes
  // nothing more (returns 0, a short write to the plug-in) and Failed() holds.
  size_t OnBytesFromHost(const uint8_t* bytes, size_t count) override;

  // Waits at most `timeoutMs` for bytes and delivers what came. Returns the
  // count delivered, or -1 once the link has failed (Status() says why).
  long Poll(int timeoutMs);

  bool Failed() const { return mStatus.mError != LinkError::kNone; }
  const LinkStatus& Status() const { return mStatus; }

  // Sees every byte each way before it moves on (true: to the board).
  std::function<void(const uint8_t*, size_t, bool)> mTap;

 private:
  // One read's worth; a serial port at 57600 baud brings under 6 bytes a ms.
  static constexpr size_t kReadChunk = 4096;
  Transport& mTransport;
  Host& mHost;
  uint16_t mPort;
  LinkStatus mStatus;
};

}  // namespace hostrt

#endif  // PINWRIGHT_HOSTRT_TRANSPORT_PORT_H
