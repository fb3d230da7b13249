#include "server/admin/admin_password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include "server/host/host_settings.h"

namespace vortaq {

namespace {

// One line from the terminal Fd with its echo off (restored after, even
// when reading fails).
bool AskWithoutEcho(int Fd, const std::string& Prompt, std::string& Answer) {
  termios before {};
  const bool terminal = ::tcgetattr(Fd, &before) == 0;
  if (terminal) {
    termios quiet = before;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(Fd, TCSAFLUSH, &quiet);
  }
  (void)!::write(Fd, Prompt.data(), Prompt.size());
  Answer.clear();
  bool ended = false;
  char c = 0;
  while (::read(Fd, &c, 1) == 1) {
    if (c == '\n') {
      ended = true;
      break;
    }
    if (c != '\r') Answer.push_back(c);
  }
  if (terminal) ::tcsetattr(Fd, TCSAFLUSH, &before);
  return ended;
}

}  // namespace

bool ReadAdminPassword(const TPasswordSource& Source, std::string& Password, std::string& Error) {
  if (!Source.File.empty()) {
    std::vector<std::string> warnings;
    if (!ReadSecretFile(Source.File, Password, Error, warnings)) return false;
    for (const std::string& w : warnings) std::cerr << "vortaq-dbadmin: warning: " << w << "\n";
    return true;
  }
  if (const char* value = std::getenv(Source.Variable); value != nullptr && *value != '\0') {
    Password = value;
    ::unsetenv(Source.Variable);
    return true;
  }
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    std::string what = Source.Prompt;
    while (!what.empty() && (what.back() == ' ' || what.back() == ':')) what.pop_back();
    Error = "no password given and no terminal to ask for it (" + what +
            "): name a password file or set " + Source.Variable;
    return false;
  }
  std::string again;
  bool ok = AskWithoutEcho(tty, Source.Prompt, Password);
  if (ok && Source.Confirm) ok = AskWithoutEcho(tty, "Again: ", again);
  ::close(tty);
  if (!ok) {
    Error = "the password was not given";
    return false;
  }
  if (Source.Confirm && again != Password) {
    Error = "the two passwords differ";
    return false;
  }
  if (Password.empty()) {
    Error = "the password is empty";
    return false;
  }
  return true;
}

}  // namespace vortaq
