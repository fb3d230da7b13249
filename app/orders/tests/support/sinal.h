// A one-way signal between two processes of a test: one waits (20 s at
// most) until the other gives it. Made before the processes fork.
#pragma once

#include <poll.h>
#include <unistd.h>

namespace vortaq::orders::testing {

class Sinal {
 public:
  Sinal() {
    if (pipe(fd_) != 0) fd_[0] = fd_[1] = -1;
  }
  ~Sinal() {
    close(fd_[0]);
    close(fd_[1]);
  }
  Sinal(const Sinal&) = delete;
  Sinal& operator=(const Sinal&) = delete;
  void da() { (void)!write(fd_[1], "x", 1); }
  void espera() {
    pollfd p{fd_[0], POLLIN, 0};
    char c;
    if (poll(&p, 1, 20000) == 1) (void)!read(fd_[0], &c, 1);
  }

 private:
  int fd_[2];
};

}  // namespace vortaq::orders::testing
