// TChunkSlab: the memory of fixed-size pieces (a shared block cache's
// chunk entries) in one reserve mapped once, instead of one allocation per
// piece.
//
// The reserve holds Count pieces of PieceBytes. It is mapped at the first
// Take, untouched, and asks the system for huge pages where it gives them
// (MADV_HUGEPAGE on a 2 MiB-aligned range): a cache filling up then faults
// once per huge page, not once per piece. Pieces are handed out from the
// reserve's front, so only the part used is ever touched; a piece given back
// is handed out again before the front moves on. There are never more than
// Count pieces: the owner's budget bounds the reserve, and a Take past it
// answers null. Reset unmaps it (every piece handed out becomes invalid).
//
// Thread safe: Take and Give may run from any thread; Reset only while no
// piece is in use (the owner holds every lock its pieces are used under).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vortaq {

class TChunkSlab {
 public:
  // Huge pages where the system gives them (the switch is the process's:
  // off, the reserve takes plain pages, as a heap would).
  static void SetHugePages(bool On);
  static bool HugePages();

  explicit TChunkSlab(std::size_t PieceBytes) : FPieceBytes(PieceBytes) {}
  ~TChunkSlab() { Reset(0); }
  TChunkSlab(const TChunkSlab&) = delete;
  TChunkSlab& operator=(const TChunkSlab&) = delete;

  // Unmaps the reserve; the next one, mapped at the next Take, holds Count
  // pieces (0: none, every Take answers null).
  void Reset(std::size_t Count);
  // A piece of PieceBytes (its contents undefined), or null when Count are
  // out or the reserve cannot be mapped.
  void* Take();
  // Gives back a piece Take handed out.
  void Give(void* Piece);

  std::size_t Count() const;
  // Bytes mapped (0 before the first Take).
  std::size_t MappedBytes() const;

 private:
  const std::size_t FPieceBytes;
  mutable std::mutex FLock;
  std::size_t FCount = 0;
  std::uint8_t* FBase = nullptr;  // the mapping, FMapped bytes
  std::size_t FMapped = 0;
  std::uint8_t* FFirst = nullptr;  // the first piece (aligned inside the mapping)
  std::size_t FNext = 0;           // pieces handed out from the front
  bool FFailed = false;            // the mapping failed: not tried again until Reset
  std::vector<void*> FFree;        // pieces given back; room for Count reserved
};

}  // namespace vortaq
