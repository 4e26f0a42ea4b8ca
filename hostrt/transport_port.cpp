/*
 * Passes the plug-in's bytes straight to the transport and polled bytes to the host's receivers.
 * Both directions share mStatus, so once it holds an error, writes return 0 and polls return -1.
 */
#include "hostrt/transport_port.h"

namespace hostrt {

size_t TransportEndpoint::OnBytesFromHost(const uint8_t* bytes, size_t count) {
  if (Failed() || bytes == nullptr) return 0;
  if (mTap) mTap(bytes, count, true);
  if (!mTransport.Write(bytes, count, &mStatus)) return 0;
  return count;
}

long TransportEndpoint::Poll(int timeoutMs) {
  if (Failed()) return -1;
  uint8_t buffer[kReadChunk];
  const long n = mTransport.Read(buffer, sizeof buffer, timeoutMs, &mStatus);
  if (n < 0) {
    if (!Failed()) mStatus = LinkStatus{LinkError::kClosed, "the link failed"};
    return -1;
  }
  if (n == 0) return 0;
  const size_t count = static_cast<size_t>(n);
  if (mTap) mTap(buffer, count, false);
  mHost.DeliverSerial(mPort, buffer, count);
  return n;
}

}  // namespace hostrt
