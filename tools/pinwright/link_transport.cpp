/*
 * Runs the plug-in's serial port over a real transport in wall-clock time. Attach wraps the
 * transport in an endpoint and registers it with the host; RunUntil then polls that endpoint until
 * the caller's condition holds, the endpoint fails or the time is up. Without an endpoint,
 * RunUntil fails unless the condition already holds. The transport belongs to the link and
 * outlives each endpoint, so a link can be attached again after Detach.
 */
#include "hostrt/transport_port.h"
#include "serial/deadline.h"
#include "tools/pinwright/link.h"

namespace pwtool {
namespace {

// How long one wait on the transport lasts before `done` is looked at again.
constexpr int kPollMs = 10;

class TransportLink final : public Link {
 public:
  TransportLink(std::unique_ptr<pwserial::Transport> transport, std::string name)
      : mTransport(std::move(transport)), mName(std::move(name)), mStart(pwserial::MonotonicUs()) {}
  ~TransportLink() override { Detach(); }

  void Attach(hostrt::Host& host, uint16_t port, BoardTap tap) override {
    Detach();
    mEndpoint = std::make_unique<hostrt::TransportEndpoint>(*mTransport, host, port);
    if (tap) {
      mEndpoint->mTap = [tap](const uint8_t* bytes, size_t count, bool toBoard) {
        if (!toBoard) tap(bytes, count);
      };
    }
    mHost = &host;
    mPort = port;
    host.AttachEndpoint(port, mEndpoint.get());
  }

  void Detach() override {
    // The host was given a bare pointer to the endpoint, so it must let go before the reset below
    // frees it.
    if (mHost != nullptr) mHost->DetachEndpoint(mPort);
    mHost = nullptr;
    // Saved while the endpoint still exists, so that Status can answer after Detach.
    if (mEndpoint) mLastStatus = mEndpoint->Status();
    mEndpoint.reset();
  }

  RunResult RunUntil(const std::function<bool()>& done, double seconds) override {
    const pwserial::Deadline deadline = pwserial::DeadlineAfterSeconds(seconds);
    for (;;) {
      if (done()) return RunResult::kDone;
      if (mEndpoint == nullptr || mEndpoint->Failed()) return RunResult::kFailed;
      if (pwserial::Expired(deadline)) return RunResult::kTimedOut;
      if (mEndpoint->Poll(pwserial::RemainingMs(deadline, kPollMs)) < 0) {
        // A failing poll may come after the awaited bytes, so the condition gets one last look.
        return done() ? RunResult::kDone : RunResult::kFailed;
      }
    }
  }

  double Now() const override {
    return static_cast<double>(pwserial::MonotonicUs() - mStart) / 1e6;
  }
  bool Simulated() const override { return false; }
  pwserial::LinkStatus Status() const override {
    return mEndpoint ? mEndpoint->Status() : mLastStatus;
  }
  std::string Describe() const override { return mName; }

 private:
  std::unique_ptr<pwserial::Transport> mTransport;
  std::string mName;
  uint64_t mStart;
  std::unique_ptr<hostrt::TransportEndpoint> mEndpoint;
  hostrt::Host* mHost = nullptr;
  uint16_t mPort = 0;
  pwserial::LinkStatus mLastStatus;
};

}  // namespace

std::unique_ptr<Link> OpenTransportLink(std::unique_ptr<pwserial::Transport> transport,
                                        const std::string& name) {
  return std::make_unique<TransportLink>(std::move(transport), name);
}

}  // namespace pwtool
