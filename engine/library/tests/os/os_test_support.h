// Test helper of the operating-system layer: a child process that performs
// the layer's file calls on request, so that tests can hold files and locks
// from a second process. Scratch folders come from testing/temp_folder.h.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "library/os/errors.h"
#include "library/os/files.h"
#include "library/os/locks.h"

namespace vortaq::testing {

// Another process that runs the layer's calls on request, one at a time.
// Requests and replies travel through two pipes.
class ChildProcess {
 public:
  enum Op : std::int32_t { kOpen, kCreate, kClose, kLock, kUnlock, kShare, kLimit, kLayout, kExit };

  // The result is a handle for open and create, and 1 or 0 for the other operations. Handles
  // belong to the child, so pass them back to this object rather than to the layer in the test
  // process.
  struct Reply {
    std::int64_t result = -1;
    std::uint32_t lastError = 0;
  };

  ChildProcess() {
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
    // The pipes must exist before the fork so that both processes inherit them. Each side then
    // closes the two ends it does not use; a child that kept its own copy of the request write end
    // would never see end of file.
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      Serve(toChild[0], toParent[1]);
      // Leaves without running exit handlers or flushing stdio buffers copied from the parent, and
      // keeps the child from running on into the test code.
      _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    requests_ = toChild[1];
    replies_ = toParent[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      Request request{};
      // Serve sends no reply to kExit, so only the process end is awaited here. The explicit
      // request matters because a child forked later may inherit this write end and hold back end
      // of file.
      request.op = kExit;
      Write(requests_, &request, sizeof request);
      waitpid(pid_, nullptr, 0);
    }
    if (requests_ >= 0) close(requests_);
    if (replies_ >= 0) close(replies_);
  }
  // A copy would close the same descriptors and wait for the same process a second time.
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when a pipe or the fork failed, and again after Kill. A child that ended by itself is
  // not noticed here.
  bool ok() const { return pid_ > 0; }

  Reply Open(std::string_view name, bool readOnly, bool exclusive) {
    return Call(kOpen, readOnly ? 1 : 0, exclusive ? 1 : 0, 0, name);
  }
  Reply Create(std::string_view name) { return Call(kCreate, 0, 0, 0, name); }
  Reply Close(std::int32_t handle) { return Call(kClose, handle, 0, 0, {}); }
  Reply Lock(std::int32_t handle, std::int64_t offset, std::int64_t length) {
    return Call(kLock, handle, offset, length, {});
  }
  Reply Unlock(std::int32_t handle, std::int64_t offset, std::int64_t length) {
    return Call(kUnlock, handle, offset, length, {});
  }
  Reply Share(std::int32_t handle, std::int64_t offset, std::int64_t length) {
    return Call(kShare, handle, offset, length, {});
  }
  // Limits the size of the files the child may make or grow.
  Reply LimitFileSize(std::int64_t bytes) { return Call(kLimit, bytes, 0, 0, {}); }
  // Makes the child keep its shared lock tables in another layout, as a
  // program of another build would.
  Reply SetLockLayout(std::uint32_t layout) { return Call(kLayout, layout, 0, 0, {}); }

  // Ends the child at once, without any chance to clean up.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Makes the destructor skip the exit request and the wait, since this process is already
    // reaped.
    pid_ = -1;
  }

 private:
  // Sent as raw bytes, which works because both processes run the same program image. The name is
  // stored inline because a pointer into the parent's memory would mean nothing in the child.
  struct Request {
    std::int32_t op;
    std::int64_t a, b, c;
    char name[1024];
  };

  static bool Write(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    // A pipe may take fewer bytes than asked, so the loop continues from where the last write
    // stopped and retries when a signal interrupts it.
    while (size > 0) {
      const ssize_t n = write(fd, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  static bool Read(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = read(fd, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      // Zero means end of file, which counts as failure even if part of the structure has arrived.
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  static void Serve(int in, int out) {
    Request request{};
    while (Read(in, &request, sizeof request) && request.op != kExit) {
      Reply reply;
      // Field a has several meanings: a handle here, the read-only flag for kOpen, a byte count
      // for kLimit and a layout number for kLayout.
      const auto handle = static_cast<std::int32_t>(request.a);
      switch (request.op) {
        case kOpen:
          reply.result = OSOpenFile(request.name, request.a != 0, request.b != 0, false, false);
          break;
        case kCreate:
          reply.result = OSCreateFile(request.name, false, false);
          break;
        case kClose:
          reply.result = OSCloseFile(handle) ? 1 : 0;
          break;
        case kLock:
          reply.result = OSLockFile(handle, request.b, request.c) ? 1 : 0;
          break;
        case kUnlock:
          reply.result = OSUnlockFile(handle, request.b, request.c) ? 1 : 0;
          break;
        case kShare:
          reply.result = OSShareLockRegion(handle, request.b, request.c) ? 1 : 0;
          break;
        case kLimit: {
          // By default this signal ends a process that writes past its limit; ignored, the write
          // fails with EFBIG and the child can still reply.
          signal(SIGXFSZ, SIG_IGN);
          // Soft and hard limits are both lowered, so an unprivileged child cannot raise them
          // again. The test process keeps its own limit.
          const rlimit limit{static_cast<rlim_t>(request.a), static_cast<rlim_t>(request.a)};
          reply.result = setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 1 : 0;
          break;
        }
        case kLayout:
          OSSetLockLayoutForTesting(static_cast<std::uint32_t>(request.a));
          reply.result = 1;
          break;
        default:
          break;
      }
      // Fetched in the child, where the call ran, and sent after successes too, so look at the
      // result first.
      reply.lastError = OSGetLastError();
      if (!Write(out, &reply, sizeof reply)) break;
    }
  }

  Reply Call(Op op, std::int64_t a, std::int64_t b, std::int64_t c, std::string_view name) {
    Request request{};
    request.op = op;
    request.a = a;
    request.b = b;
    request.c = c;
    if (!name.empty()) {
      // Copies at most 1023 bytes into the zeroed array, so a terminator always remains; a
      // 2000-byte name is cut to 1023.
      std::memcpy(request.name, name.data(), std::min(name.size(), sizeof request.name - 1));
    }
    Reply reply;
    reply.lastError = 0xFFFFFFFFu;
    // Blocks until the child has answered, which keeps requests and replies paired without any
    // numbering.
    if (!Write(requests_, &request, sizeof request) || !Read(replies_, &reply, sizeof reply)) {
      reply.result = -2;  // the child is gone
    }
    return reply;
  }

  pid_t pid_ = -1;
  int requests_ = -1;
  int replies_ = -1;
};

}  // namespace vortaq::testing
