// The temp folder and its log files. The folder is the current directory's
// "temp" at the moment of the call (start-up creates it); grava_log_temp
// appends a line and a line break to one of its files, creating the file
// when missing, opening and closing it on every call. Lines are written in
// the engine's 8-bit code page (Windows-1252), as the scripts are loaded.
// A file that cannot be created or written raises EInOutError.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vortaq::shell {

// The run-time library's input-output error: "I/O error <code>", the code
// in Windows numbering (3 path not found, 5 access denied, 80 file exists,
// 101 disk full).
class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int codigo);
  int codigo() const { return codigo_; }

 private:
  int codigo_;
};

std::filesystem::path pasta_temp();

// The folder of this user's own files in the temp folder: the temp folder
// itself when only this user may write it; beneath one that others may
// write, "vortaq-<uid>" (made 0700 when missing, refused when it is a
// link, another user's or open to others). A refusal raises EInOutError 5.
std::filesystem::path pasta_privada();

// Appends linha and a line break to arquivo of the temp folder.
void grava_log_temp(std::string_view linha, std::string_view arquivo);

// The same on a file given by its whole path.
void acrescenta_linha(const std::filesystem::path& caminho, std::string_view linha);

// The input-output error of a failed system call's errno.
[[noreturn]] void levanta_erro_es(int erro);

}  // namespace vortaq::shell
