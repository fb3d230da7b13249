#include "support/fault_proxy.h"

#include <chrono>

namespace vortaq::testing {

FaultProxy::FaultProxy(std::uint16_t TargetPort) : target_(TargetPort) {
  listener_.Listen("127.0.0.1", 0);
  port_ = listener_.LocalPort();
  acceptor_ = std::thread([this] { Accept(); });
}

FaultProxy::~FaultProxy() {
  stopping_ = true;
  listener_.Shutdown();
  acceptor_.join();
  listener_.Close();
  DropAll();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& link : links_) {
    link->up.join();
    link->down.join();
  }
}

void FaultProxy::DropAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& link : links_) {
    link->client->Shutdown();
    link->server.Shutdown();
  }
}

void FaultProxy::Accept() {
  while (!stopping_) {
    const int fd = listener_.Accept();
    if (fd < 0) {
      if (stopping_ || !listener_.Connected()) return;
      continue;
    }
    if (stopping_) {
      TStreamSocket closing(fd);
      return;
    }
    if (refuse) {
      TStreamSocket closing(fd);
      continue;
    }
    ++connections_;
    auto link = std::make_unique<Link>();
    Link& l = *link;
    l.client = std::make_unique<TStreamSocket>(fd);
    l.server.Open("", "127.0.0.1", target_);
    const std::int64_t cut = cutAfterClientBytes.exchange(0);
    // Listed before it carries a byte: a DropAll after a reply that came
    // through this link must find it.
    std::lock_guard<std::mutex> lock(mutex_);
    links_.push_back(std::move(link));
    l.up = std::thread([this, &l, cut] { Pump(*l.client, l.server, l, true, cut); });
    l.down = std::thread([this, &l] { Pump(l.server, *l.client, l, false, 0); });
  }
}

void FaultProxy::Pump(TStreamSocket& From, TStreamSocket& To, Link& L, bool Upstream, std::int64_t CutAfter) {
  char buffer[4096];
  std::int64_t moved = 0;
  for (;;) {
    if (!From.WaitForData(100)) {
      if (stopping_) break;
      continue;
    }
    std::int32_t n = From.Receive(buffer, sizeof(buffer));
    if (n <= 0) break;
    if (!Upstream && dropNextReply.exchange(false)) break;
    if (CutAfter > 0 && moved + n >= CutAfter) {
      const auto part = static_cast<std::int32_t>(CutAfter - moved);
      if (part > 0) To.Send(buffer, part);
      break;
    }
    if (const int delay = delayMillis.load(); delay > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    if (Upstream && recordUpstream.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      upstream_.insert(upstream_.end(), buffer, buffer + n);
    }
    if (To.Send(buffer, n) != n) break;
    moved += n;
  }
  L.client->Shutdown();
  L.server.Shutdown();
}

std::vector<std::uint8_t> FaultProxy::TakeUpstream() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::uint8_t> bytes;
  bytes.swap(upstream_);
  return bytes;
}

}  // namespace vortaq::testing
