/*
 * Carries bytes between one host port and an already opened transport in wall-clock time. RunUntil
 * drives it, alternating between the caller's condition and a short poll of the endpoint that
 * joins the two. If that endpoint fails and a reopener is set, the loop turns to WaitForBoard,
 * which drops the transport and later joins a new one to the same host port with the same tap.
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
    mHost = &host;
    mPort = port;
    mTap = std::move(tap);
    JoinTransport();
  }

  // The transport itself is kept, so a later Attach can join it to a host again.
  void Detach() override {
    LeaveTransport();
    mHost = nullptr;
  }

  RunResult RunUntil(const std::function<bool()>& done, double seconds) override {
    const pwserial::Deadline deadline = pwserial::DeadlineAfterSeconds(seconds);
    for (;;) {
      if (done()) return RunResult::kDone;
      // A null endpoint counts as lost too: nothing is attached, or the failed one has already
      // been given up.
      const bool lost = mEndpoint == nullptr || mEndpoint->Failed();
      if (lost && !mReopen) return RunResult::kFailed;
      if (pwserial::Expired(deadline)) return RunResult::kTimedOut;
      if (lost) {
        WaitForBoard(deadline);
      } else if (mEndpoint->Poll(pwserial::RemainingMs(deadline, kPollMs)) < 0 && !mReopen) {
        // The condition gets a last look, as bytes handled before the failure may have met it.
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

  void KeepReopening(Reopener reopen) override { mReopen = std::move(reopen); }
  bool Away() const override { return mEndpoint == nullptr || mEndpoint->Failed(); }
  uint64_t Reopens() const override { return mReopens; }

 private:
  // The transport as the host's port.
  void JoinTransport() {
    if (mHost == nullptr || !mTransport) return;
    mEndpoint = std::make_unique<hostrt::TransportEndpoint>(*mTransport, *mHost, mPort);
    if (mTap) {
      // Copied rather than moved, because every rejoin after a loss needs the tap again.
      BoardTap tap = mTap;
      mEndpoint->mTap = [tap](const uint8_t* bytes, size_t count, bool toBoard) {
        if (!toBoard) tap(bytes, count);
      };
    }
    mHost->AttachEndpoint(mPort, mEndpoint.get());
  }

  void LeaveTransport() {
    // The host lets go of the endpoint before it is destroyed, and its status is saved in between
    // so that Status can still tell why the link failed.
    if (mHost != nullptr) mHost->DetachEndpoint(mPort);
    if (mEndpoint) mLastStatus = mEndpoint->Status();
    mEndpoint.reset();
  }

  // One turn of the wait for a lost board: the failed transport given up at
  // once (the port with nothing behind it takes and drops the plug-in's
  // bytes), then a try at the port every kReopenEverySeconds, and a short
  // sleep between, so that `done` is still looked at often.
  void WaitForBoard(const pwserial::Deadline& deadline) {
    const uint64_t now = pwserial::MonotonicUs();
    if (mEndpoint) {
      LeaveTransport();
      mTransport.reset();
      mNextTryUs = now + static_cast<uint64_t>(kReopenEverySeconds * 1e6);
    }
    if (now < mNextTryUs) {
      // Rounded up so that a remainder under a millisecond still sleeps: 300 us left gives (300 +
      // 999) / 1000 = 1 ms, not 0, which would spin.
      const uint64_t leftMs = (mNextTryUs - now + 999u) / 1000u;
      const int capMs =
          leftMs < static_cast<uint64_t>(kPollMs) ? static_cast<int>(leftMs) : kPollMs;
      pwserial::SleepMs(pwserial::RemainingMs(deadline, capMs));
      return;
    }
    // Set before the attempt and counted from its start, so failed tries are spaced too.
    mNextTryUs = now + static_cast<uint64_t>(kReopenEverySeconds * 1e6);
    std::string name = mName;
    std::unique_ptr<pwserial::Transport> transport = mReopen(&name);
    if (!transport) return;
    mTransport = std::move(transport);
    mName = name;
    ++mReopens;
    JoinTransport();
  }

  // Declared before mEndpoint, which refers to it, and so destroyed after it.
  std::unique_ptr<pwserial::Transport> mTransport;
  std::string mName;
  uint64_t mStart;
  std::unique_ptr<hostrt::TransportEndpoint> mEndpoint;
  hostrt::Host* mHost = nullptr;
  uint16_t mPort = 0;
  BoardTap mTap;
  pwserial::LinkStatus mLastStatus;
  Reopener mReopen;
  uint64_t mNextTryUs = 0;
  uint64_t mReopens = 0;
};

}  // namespace

std::unique_ptr<Link> OpenTransportLink(std::unique_ptr<pwserial::Transport> transport,
                                        const std::string& name) {
  return std::make_unique<TransportLink>(std::move(transport), name);
}

}  // namespace pwtool
