// The full-text parameters of a table (stop words, the characters that end
// a word and the characters kept inside words) as they are stored: one
// stream across a chain of index pages of page type 4.
//
// The chain's first page is the data-root page of the full-text slot (31)
// in the index header, 0 when the table has none; each page links the next
// through its RightNumber, and the stream fills the data area of each page
// (IndexPageSize - 13 bytes) from offset 0. The stream, integers 32-bit
// little-endian:
//
//   count of stop words
//   per stop word: its length, then its characters
//   32, then the 32 bytes of the space-character set
//   32, then the 32 bytes of the include-character set
//
// Each integer and each run of characters lies whole on one page: when it
// does not fit in the rest of a page, the stream goes on at offset 0 of the
// next page. Stop words are at most 255 characters.
//
// Reading trusts nothing: a missing page, a page of another type, a page
// met twice, a negative count, a length that is negative or larger than a
// page's data area, or a chain that ends before the stream raise 8965
// (index page buffers corrupt) with the names the caller gives. Since every
// stop word takes at least 4 bytes of the chain, a count beyond what the
// chain holds ends at the chain's end; no reading runs away.
#pragma once

#include <cstdint>
#include <vector>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "library/text/locale_string_list.h"

namespace vortaq {

inline constexpr std::uint8_t kTextParamsPageType = 4;
inline constexpr std::size_t kMaxStopWordLength = 255;
inline constexpr std::int32_t kCharSetStreamSize = 32;

// The pages of a chain as the reader sees them.
class TTextParamsChain {
 public:
  virtual ~TTextParamsChain() = default;
  // The data area of page PageNumber (the chain's page size), its page
  // type and the page it links to. A page that cannot be had raises.
  virtual void ReadPage(std::int32_t PageNumber, std::vector<std::uint8_t>& Data,
                        std::uint8_t& PageType, std::int32_t& RightNumber) = 0;
};

// The stream laid out on pages whose data area is PageBufferSize bytes:
// one image of PageBufferSize bytes per page of the chain, in chain order,
// zeros after the stream. Lengths are cut to 255 and to the data area.
std::vector<std::vector<std::uint8_t>> LayOutTextIndexParams(std::int32_t PageBufferSize,
                                                             const TLocaleStringList& StopWords,
                                                             const TCharSet& SpaceChars,
                                                             const TCharSet& IncludeChars);

// Reads the stream from the chain starting at page FirstPage: StopWords is
// cleared and filled, the two sets replaced. Failures as above.
void ReadTextIndexParams(TTextParamsChain& Chain, std::int32_t FirstPage,
                         std::int32_t PageBufferSize, TLocaleStringList& StopWords,
                         TCharSet& SpaceChars, TCharSet& IncludeChars, const TErrorNames& Names);

}  // namespace vortaq
