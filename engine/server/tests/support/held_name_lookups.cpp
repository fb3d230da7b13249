// A resolver held by the test (contract in held_name_lookups.h).
#include "support/held_name_lookups.h"

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/protocol/name_lookup.h"

namespace vortaq::testing {

namespace {

struct TGate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  int entered = 0;
  int returned = 0;
};

TGate& Gate() {
  static TGate gate;
  return gate;
}

int HeldResolve(const std::string&, std::uint16_t Port, std::vector<sockaddr_in>& Addresses) {
  TGate& gate = Gate();
  std::unique_lock<std::mutex> hold(gate.lock);
  ++gate.entered;
  gate.opened.wait(hold, [&] { return gate.open; });
  ++gate.returned;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Addresses.push_back(address);
  return 0;
}

}  // namespace

HeldNameLookups::HeldNameLookups() {
  AllEnded();
  TGate& gate = Gate();
  {
    const std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = false;
    gate.entered = 0;
    gate.returned = 0;
  }
  SetNameResolverForTesting(&HeldResolve);
}

HeldNameLookups::~HeldNameLookups() {
  Open();
  AllEnded();
  SetNameResolverForTesting(nullptr);
}

void HeldNameLookups::Open() {
  TGate& gate = Gate();
  {
    const std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = true;
  }
  gate.opened.notify_all();
}

int HeldNameLookups::Entered() const {
  const std::lock_guard<std::mutex> hold(Gate().lock);
  return Gate().entered;
}

int HeldNameLookups::Returned() const {
  const std::lock_guard<std::mutex> hold(Gate().lock);
  return Gate().returned;
}

bool HeldNameLookups::AllEnded() {
  // Rounds, each a short sleep: a minute or more only when one hangs.
  for (int round = 0; round < 6000; ++round) {
    if (NameLookupsRunning() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace vortaq::testing
