// Raw printing: bytes handed to a printer as they are, with no filter or
// driver between (the printer's own language: text, ESC/POS, label commands).
//
// A target is either a CUPS queue, which gets one job of the RAW format, or a
// path (a file or a device such as "/dev/usb/lp0"), which gets the same bytes
// written to it: a regular file is created or replaced, a device or pipe is
// written as it is. Nothing throws; the result says how it went.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::print {

struct RawTarget {
  enum class Kind { kQueue, kPath };
  Kind kind = Kind::kQueue;
  std::string name;

  // A printer setting as the user writes it: a name holding "/" is a path
  // (CUPS queue names cannot hold one), anything else a queue.
  static RawTarget FromSetting(const std::string& setting);
};

struct RawPrintOptions {
  // The CUPS scheduler to ask ("host:port" or a socket path); empty uses the
  // system's (CUPS_SERVER, client.conf, the local scheduler).
  std::string cupsServer;
};

enum class RawPrintStatus {
  kPrinted,
  // The printer could not be opened: no such queue, no scheduler, a path
  // that cannot be opened for writing. Nothing was sent.
  kNotFound,
  // The printer was opened but the job or the writing failed part way.
  kFailed,
};

struct RawPrintResult {
  RawPrintStatus status = RawPrintStatus::kNotFound;
  // The CUPS job number, 0 for a path.
  int jobId = 0;
  // What went wrong, for logs; empty when printed.
  std::string error;
};

// Sends bytes as one job named jobName (the name is used by queues only).
RawPrintResult PrintRaw(const RawTarget& target, const std::string& jobName,
                        std::string_view bytes, const RawPrintOptions& options = {});

}  // namespace vortaq::print
