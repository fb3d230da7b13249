#include "core/buffers/chunk_slab.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace vortaq {
namespace {
namespace chunk_slab_test {

// Restores the process's huge-page switch.
struct THugePages {
  explicit THugePages(bool On) : Was(TChunkSlab::HugePages()) { TChunkSlab::SetHugePages(On); }
  ~THugePages() { TChunkSlab::SetHugePages(Was); }
  bool Was;
};

// Every piece is its own, whole and aligned, up to the reserve's count and
// never past it; a piece given back is the next one out; a reset reserve
// maps again at its next Take. Small reserves and ones of several huge
// pages, with huge pages asked for and not.
TEST(ChunkSlab, PiecesAreDistinctBoundedAndReused) {
  struct TCase {
    std::size_t Piece;
    std::size_t Count;
    bool Huge;
  };
  for (const TCase c : {TCase{4120, 1, true}, TCase{4120, 17, false}, TCase{4120, 1100, true},
                        TCase{4120, 1100, false}, TCase{100, 3, true}}) {
    const THugePages huge(c.Huge);
    TChunkSlab slab(c.Piece);
    slab.Reset(c.Count);
    EXPECT_EQ(slab.MappedBytes(), 0u) << c.Count;  // nothing mapped before the first piece
    std::vector<std::uint8_t*> pieces;
    for (std::size_t i = 0; i < c.Count; ++i) {
      auto* piece = static_cast<std::uint8_t*>(slab.Take());
      ASSERT_NE(piece, nullptr) << c.Count << " " << i;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % 64, 0u);
      std::memset(piece, static_cast<int>(i & 0xFF), c.Piece);
      pieces.push_back(piece);
    }
    EXPECT_EQ(slab.Take(), nullptr) << c.Count;
    EXPECT_GE(slab.MappedBytes(), c.Piece * c.Count);
    // No piece overlaps another: each still holds what was written in it.
    for (std::size_t i = 0; i < c.Count; ++i) {
      EXPECT_EQ(pieces[i][0], static_cast<std::uint8_t>(i & 0xFF));
      EXPECT_EQ(pieces[i][c.Piece - 1], static_cast<std::uint8_t>(i & 0xFF));
    }
    EXPECT_EQ(std::set<std::uint8_t*>(pieces.begin(), pieces.end()).size(), c.Count);
    slab.Give(pieces.back());
    EXPECT_EQ(slab.Take(), pieces.back());
    EXPECT_EQ(slab.Take(), nullptr);

    slab.Reset(2);
    EXPECT_EQ(slab.MappedBytes(), 0u);
    EXPECT_NE(slab.Take(), nullptr);
    EXPECT_NE(slab.Take(), nullptr);
    EXPECT_EQ(slab.Take(), nullptr);
    slab.Reset(0);
    EXPECT_EQ(slab.Take(), nullptr);
    EXPECT_EQ(slab.MappedBytes(), 0u);
  }
}

}  // namespace chunk_slab_test
}  // namespace
}  // namespace vortaq
