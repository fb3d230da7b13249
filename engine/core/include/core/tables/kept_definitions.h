// The stored definitions of a table's file (the data file's fields, the
// index file's indexes) kept by its object from one open to the next, so
// that a parked table opened again needn't read them.
//
// Kept bytes are handed back only when every one of these holds:
//  - the fast path parked-tables-keep-more is on;
//  - the file is a disk file whose descriptor was taken back from its park
//    (OSFileTakenBack): it stayed open here since, so its device and inode
//    are still that file's, and they are the ones the bytes were read from;
//  - its identity as the open found it (size, modification and change
//    times too) is the one of the open that read the bytes, and those
//    times were then older than the coarsest file time step: nothing has
//    written the file since, not even a program outside the engine;
//  - the headers given now are byte for byte the ones read with the bytes.
//    Every write of definitions writes the headers too, moving their
//    stamp; a file made anew under the name draws a new generation.
// Anything else reads afresh (and keeps what it read).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "library/os/files.h"

namespace vortaq {

class TBaseFile;

class TKeptDefinitions {
 public:
  // The bytes kept for File's current open under Headers; null when they
  // may not be used.
  const std::vector<std::uint8_t>* Find(const TBaseFile* File,
                                        std::span<const std::uint8_t> Headers) const;
  // Keeps Bytes, read from File's current open under Headers (nothing
  // when File is no disk file or the fast path is off).
  void Keep(const TBaseFile* File, std::span<const std::uint8_t> Headers,
            std::vector<std::uint8_t> Bytes);
  void Drop();

  // How old the file's times must be for a keep; a negative value gives
  // the default back. Tests whose files change by the millisecond set 0
  // to keep definitions at all: sound wherever only the engine writes.
  static void SetSettledNs(std::int64_t Ns);

 private:
  bool FValid = false;
  TOSFileIdentity FIdentity{};
  std::vector<std::uint8_t> FHeaders;
  std::vector<std::uint8_t> FBytes;
};

}  // namespace vortaq
