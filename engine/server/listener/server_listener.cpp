#include "server/listener/server_listener.h"

#include <algorithm>
#include <cerrno>

#include "library/os/free_memory.h"

namespace vortaq {

TServerListener::TServerListener(TServe Serve, TAdmit Admit, TForget Forget)
    : FServe(std::move(Serve)), FAdmit(std::move(Admit)), FForget(std::move(Forget)) {}

TServerListener::~TServerListener() { Stop(); }

bool TServerListener::Start(const std::string& Address, std::uint16_t Port, std::int32_t ThreadCacheSize) {
  Stop();
  if (!FSocket.Listen(Address, Port)) {
    FLastError = FSocket.LastError();
    return false;
  }
  FLocalPort = FSocket.LocalPort();
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStopping = false;
    FCacheSize = static_cast<std::size_t>(std::max(ThreadCacheSize, 0));
  }
  FActive = true;
  FAcceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

void TServerListener::Stop() {
  if (!FActive) return;
  // Accept returns once the listening socket is shut down.
  FSocket.Shutdown();
  if (FAcceptThread.joinable()) FAcceptThread.join();
  FSocket.Close();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStopping = true;
    if (FForget) {
      for (const auto& socket : FPending) FForget(*socket);
    }
    FPending.clear();
    for (TStreamSocket* socket : FServing) socket->Shutdown();
    workers.swap(FWorkers);
    FFinished.clear();
  }
  FWake.notify_all();
  for (std::thread& t : workers) t.join();
  FActive = false;
}

std::size_t TServerListener::ConnectionCount() {
  std::lock_guard<std::mutex> lock(FMutex);
  return FServing.size();
}

std::vector<std::thread> TServerListener::TakeFinished() {
  std::vector<std::thread> done;
  for (const std::thread::id id : FFinished) {
    auto it = std::find_if(FWorkers.begin(), FWorkers.end(), [id](const std::thread& t) { return t.get_id() == id; });
    if (it != FWorkers.end()) {
      done.push_back(std::move(*it));
      FWorkers.erase(it);
    }
  }
  FFinished.clear();
  return done;
}

void TServerListener::JoinFinished() {
  std::vector<std::thread> done;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    done = TakeFinished();
  }
  for (std::thread& t : done) t.join();
}

void TServerListener::AcceptLoop() {
  for (;;) {
    const int fd = FSocket.Accept();
    if (fd < 0) {
      if (!FSocket.Connected()) return;
      // Shut down: accept fails for good; a passing failure (a peer that
      // reset before the accept) is retried.
      if (errno == EINVAL || errno == EBADF) return;
      continue;
    }
    JoinFinished();
    auto socket = std::make_unique<TStreamSocket>(fd);
    if (FAdmit && !FAdmit(*socket)) continue;
    std::lock_guard<std::mutex> lock(FMutex);
    if (FStopping) {
      if (FForget) FForget(*socket);
      return;
    }
    FPending.push_back(std::move(socket));
    if (FPending.size() <= FIdle) {
      FWake.notify_one();
    } else {
      FWorkers.emplace_back([this] { WorkerLoop(); });
    }
  }
}

void TServerListener::WorkerLoop() {
  std::unique_lock<std::mutex> lock(FMutex);
  for (;;) {
    ++FIdle;
    FWake.wait(lock, [this] { return FStopping || !FPending.empty(); });
    --FIdle;
    if (FStopping) return;
    std::unique_ptr<TStreamSocket> socket = std::move(FPending.front());
    FPending.pop_front();
    FServing.insert(socket.get());
    lock.unlock();
    try {
      FServe(*socket);
    } catch (...) {
      // The serving routine logs its own failures; the thread lives on.
    }
    if (FForget) FForget(*socket);
    lock.lock();
    FServing.erase(socket.get());
    socket.reset();
    if (FStopping) return;
    if (FIdle >= FCacheSize && FPending.empty()) {
      FFinished.push_back(std::this_thread::get_id());
      lock.unlock();
      // Buffers freed by many threads stay in their arenas otherwise.
      ReleaseFreeMemory();
      return;
    }
  }
}

}  // namespace vortaq
