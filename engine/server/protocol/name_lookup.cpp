// Name lookups bounded in time (contract in name_lookup.h).
#include "server/protocol/name_lookup.h"

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace vortaq {

namespace {

struct TLookup {
  std::string Key;
  bool Done = false;
  int Result = EHOSTUNREACH;
  std::vector<sockaddr_in> Addresses;
};

struct TLookups {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<std::shared_ptr<TLookup>> Running;
  // The set a fork left behind in this process (see ForkChild).
  TLookups* Abandoned = nullptr;
};

std::atomic<TNameResolver> gResolver{nullptr};
std::atomic<std::size_t> gThreads{0};

TLookups*& LookupsSlot();

// A forked child has none of the lookup threads: a lock one of them held
// at the fork, or a lookup only it would finish, would make the child's
// callers wait out their deadlines. The fork waits for the lock, and the
// child starts a set of its own; the old one, its condition waited on by
// threads that are not there, is left as it was, still reachable.
void ForkPrepare() { LookupsSlot()->Lock.lock(); }
void ForkParent() { LookupsSlot()->Lock.unlock(); }
void ForkChild() {
  TLookups*& slot = LookupsSlot();
  slot->Lock.unlock();
  TLookups* const fresh = new TLookups;
  fresh->Abandoned = slot;
  slot = fresh;
  gThreads = 0;
}

// Never destroyed: a lookup's thread may still end after the statics go.
TLookups*& LookupsSlot() {
  static TLookups* lookups = [] {
    pthread_atfork(ForkPrepare, ForkParent, ForkChild);
    return new TLookups;
  }();
  return lookups;
}

TLookups& Lookups() { return *LookupsSlot(); }

int SystemResolve(const std::string& Name, std::uint16_t Port, int Flags,
                  std::vector<sockaddr_in>& Addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = Flags;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(Port);
  if (const int rc = ::getaddrinfo(Name.c_str(), port.c_str(), &hints, &found); rc != 0) {
    if (rc == EAI_NONAME && (Flags & AI_NUMERICHOST) != 0) return -1;
    return rc == EAI_SYSTEM && errno != 0 ? errno : EHOSTUNREACH;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in address{};
    std::memcpy(&address, a->ai_addr, sizeof address);
    Addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return Addresses.empty() ? EHOSTUNREACH : 0;
}

int Resolve(const std::string& Name, std::uint16_t Port, std::vector<sockaddr_in>& Addresses) {
  if (const TNameResolver resolver = gResolver.load()) return resolver(Name, Port, Addresses);
  return SystemResolve(Name, Port, 0, Addresses);
}

// Waits for a change at most a tenth of a second and never past Deadline,
// telling Waiting when the step passed without one; false once Deadline
// has passed.
bool WaitStep(std::unique_lock<std::mutex>& Lock,
              const std::chrono::steady_clock::time_point& Deadline,
              const std::function<void()>& Waiting) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= Deadline) return false;
  const auto step =
      std::min<std::chrono::steady_clock::duration>(Deadline - now, std::chrono::milliseconds(100));
  if (Lookups().Changed.wait_for(Lock, step) == std::cv_status::timeout && Waiting) {
    Lock.unlock();
    Waiting();
    Lock.lock();
  }
  return true;
}

void RunLookup(std::shared_ptr<TLookup> Lookup, std::string Name, std::uint16_t Port) {
  std::vector<sockaddr_in> found;
  int result = EHOSTUNREACH;
  try {
    result = Resolve(Name, Port, found);
  } catch (...) {
    result = ENOMEM;
  }
  TLookups& lookups = Lookups();
  {
    const std::lock_guard<std::mutex> guard(lookups.Lock);
    Lookup->Result = result;
    Lookup->Addresses = std::move(found);
    Lookup->Done = true;
    std::erase(lookups.Running, Lookup);
  }
  lookups.Changed.notify_all();
  Lookup.reset();
  --gThreads;
}

}  // namespace

int LookUpName(const std::string& Name, std::uint16_t Port,
               const std::optional<std::chrono::steady_clock::time_point>& Deadline,
               const std::function<void()>& Waiting, std::vector<sockaddr_in>& Addresses) {
  Addresses.clear();
  // A dotted address needs no resolver.
  if (const int numeric = SystemResolve(Name, Port, AI_NUMERICHOST, Addresses); numeric != -1)
    return numeric;
  Addresses.clear();
  if (!Deadline) return Resolve(Name, Port, Addresses);

  const std::string key = Name + '\0' + std::to_string(Port);
  TLookups& lookups = Lookups();
  std::unique_lock<std::mutex> lock(lookups.Lock);
  std::shared_ptr<TLookup> lookup;
  for (;;) {
    const auto same = std::find_if(lookups.Running.begin(), lookups.Running.end(),
                                   [&](const auto& Running) { return Running->Key == key; });
    if (same != lookups.Running.end()) {
      lookup = *same;
      break;
    }
    if (lookups.Running.size() < kMaxNameLookups) {
      lookup = std::make_shared<TLookup>();
      lookup->Key = key;
      lookups.Running.push_back(lookup);
      ++gThreads;
      try {
        std::thread(RunLookup, lookup, Name, Port).detach();
      } catch (const std::system_error&) {
        --gThreads;
        lookups.Running.pop_back();
        return EAGAIN;
      }
      break;
    }
    if (!WaitStep(lock, *Deadline, Waiting)) return ETIMEDOUT;
  }
  while (!lookup->Done)
    if (!WaitStep(lock, *Deadline, Waiting)) return ETIMEDOUT;
  Addresses = lookup->Addresses;
  return lookup->Result;
}

void SetNameResolverForTesting(TNameResolver Resolver) {
  gResolver.store(Resolver);
}

std::size_t NameLookupsRunning() {
  return gThreads.load();
}

}  // namespace vortaq
