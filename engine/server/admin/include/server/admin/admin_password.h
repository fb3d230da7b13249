// Where the administration command finds a password: a file named on its
// command line, else an environment variable, else the terminal, asked
// without echo. Never the command line itself, where ps would show it.
#pragma once

#include <string>

namespace vortaq {

struct TPasswordSource {
  // A password file (its first line); empty when none was named.
  std::string File;
  // The variable read when no file is named.
  const char* Variable = "";
  // What the terminal is asked, for example "Password of Admin: ".
  std::string Prompt;
  // Asked twice on the terminal, and both answers must agree (a new
  // password, which a typing slip would lock out).
  bool Confirm = false;
};

// The password of Source; false with Error when the file cannot be read,
// no source gives one (no file, no variable and no terminal), the answers
// differ, or the password is empty. The variable is taken out of the
// environment once read.
bool ReadAdminPassword(const TPasswordSource& Source, std::string& Password, std::string& Error);

}  // namespace vortaq
