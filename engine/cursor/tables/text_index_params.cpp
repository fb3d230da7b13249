// The stored stream of a table's full-text parameters.
#include "cursor/tables/text_index_params.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "core/engine/data_engine.h"
#include "library/values/stored_value.h"

namespace vortaq {
namespace {

// Places pieces of the stream on page images.
class TStreamWriter {
 public:
  explicit TStreamWriter(std::int32_t PageBufferSize)
      : FPageSize(static_cast<std::size_t>(PageBufferSize)) {
    NewPage();
  }

  void WriteInteger(std::int32_t Value) {
    std::uint8_t bytes[4];
    StoreLE32(bytes, static_cast<std::uint32_t>(Value));
    Write(bytes, sizeof bytes);
  }
  void Write(const void* Bytes, std::size_t Count) {
    // A piece larger than a page's data area (a tiny page size) cannot be
    // stored whole on any page.
    if (Count > FPageSize) GetDataEngine()->RaiseError(VORTAQ_INDEXCORRUPT);
    // A piece is never split across pages. With 100-byte pages and position 98, a 4-byte integer
    // opens a new page and the last two bytes stay zero. TStreamReader::Read makes the same test
    // to find the piece again, so the two must change together.
    if (FPosition + Count > FPageSize) NewPage();
    if (Count != 0) std::memcpy(FPages.back().data() + FPosition, Bytes, Count);
    FPosition += Count;
  }
  // Moves the pages out, so this has to be the last call: Write relies on a current page at the
  // back of the list.
  std::vector<std::vector<std::uint8_t>> TakePages() { return std::move(FPages); }

 private:
  void NewPage() {
    FPages.emplace_back(FPageSize, 0);
    FPosition = 0;
  }

  std::size_t FPageSize;
  std::size_t FPosition = 0;
  std::vector<std::vector<std::uint8_t>> FPages;
};

// Takes pieces of the stream from the pages of a chain.
class TStreamReader {
 public:
  TStreamReader(TTextParamsChain& Chain, std::int32_t FirstPage, std::int32_t PageBufferSize,
                const TErrorNames& Names)
      : FChain(Chain),
        FPageSize(PageBufferSize > 0 ? static_cast<std::size_t>(PageBufferSize) : 0),
        FNames(Names) {
    Load(FirstPage);
  }

  std::int32_t ReadInteger() {
    std::uint8_t bytes[4];
    Read(bytes, sizeof bytes);
    return static_cast<std::int32_t>(LoadLE32(bytes));
  }
  // A length of at most a page's data area.
  std::size_t ReadLength() {
    // The length is checked before anyone sizes a buffer by it, so a corrupt value cannot cause a
    // huge allocation.
    const std::int32_t length = ReadInteger();
    if (length < 0 || static_cast<std::size_t>(length) > FPageSize) Corrupt();
    return static_cast<std::size_t>(length);
  }
  void Read(void* Bytes, std::size_t Count) {
    if (FPosition + Count > FPageSize) {
      // Mirrors the writer's page break: what is left on this page is padding, and the piece
      // starts at the beginning of the right-hand page.
      Load(FRightNumber);
      if (Count > FPageSize) Corrupt();
    }
    if (Count != 0) std::memcpy(Bytes, FData.data() + FPosition, Count);
    FPosition += Count;
  }
  [[noreturn]] void Corrupt() { GetDataEngine()->RaiseError(VORTAQ_INDEXCORRUPT, FNames); }

 private:
  void Load(std::int32_t PageNumber) {
    // Page numbers must be positive and new to this reader. A chain that links back to an earlier
    // page would otherwise be read in circles, and a link of 0 is an error while the stream still
    // needs bytes.
    if (PageNumber <= 0 || !FVisited.insert(PageNumber).second) Corrupt();
    std::uint8_t type = 0;
    FData.clear();
    FChain.ReadPage(PageNumber, FData, type, FRightNumber);
    // Read copies from FData without a further size check, so a page must supply its full data
    // area here.
    if (type != kTextParamsPageType || FData.size() < FPageSize) Corrupt();
    FPosition = 0;
  }

  TTextParamsChain& FChain;
  std::size_t FPageSize;
  const TErrorNames& FNames;
  std::vector<std::uint8_t> FData;
  std::size_t FPosition = 0;
  std::int32_t FRightNumber = 0;
  std::set<std::int32_t> FVisited;
};

void ReadCharSet(TStreamReader& Reader, TCharSet& Set) {
  const std::size_t length = Reader.ReadLength();
  // The buffer has at least the size of Bits, so a shorter stored set is filled up with zeros. A
  // longer one is read whole and its surplus dropped, which keeps the reader at the start of the
  // next piece.
  std::vector<std::uint8_t> bytes(std::max<std::size_t>(length, sizeof Set.Bits), 0);
  Reader.Read(bytes.data(), length);
  std::memcpy(Set.Bits, bytes.data(), sizeof Set.Bits);
}

}  // namespace

// The stream is the word count, then a length and the bytes for each word, then the two character
// sets, each behind its own length. ReadTextIndexParams takes the pieces in this same order.
std::vector<std::vector<std::uint8_t>> LayOutTextIndexParams(std::int32_t PageBufferSize,
                                                             const TLocaleStringList& StopWords,
                                                             const TCharSet& SpaceChars,
                                                             const TCharSet& IncludeChars) {
  // Capping words at the page size as well means a long word is cut rather than refused by the
  // writer.
  const std::size_t limit =
      std::min<std::size_t>(kMaxStopWordLength, static_cast<std::size_t>(PageBufferSize));
  TStreamWriter writer(PageBufferSize);
  writer.WriteInteger(StopWords.Count());
  for (int i = 0; i < StopWords.Count(); ++i) {
    const std::string& word = StopWords.Strings(i);
    const std::size_t length = std::min(word.size(), limit);
    writer.WriteInteger(static_cast<std::int32_t>(length));
    writer.Write(word.data(), length);
  }
  writer.WriteInteger(kCharSetStreamSize);
  writer.Write(SpaceChars.Bits, sizeof SpaceChars.Bits);
  writer.WriteInteger(kCharSetStreamSize);
  writer.Write(IncludeChars.Bits, sizeof IncludeChars.Bits);
  return writer.TakePages();
}

// Any damage raises an error partway, and StopWords then holds the words read up to that point.
void ReadTextIndexParams(TTextParamsChain& Chain, std::int32_t FirstPage,
                         std::int32_t PageBufferSize, TLocaleStringList& StopWords,
                         TCharSet& SpaceChars, TCharSet& IncludeChars, const TErrorNames& Names) {
  StopWords.Clear();
  TStreamReader reader(Chain, FirstPage, PageBufferSize, Names);
  const std::int32_t count = reader.ReadInteger();
  if (count < 0) reader.Corrupt();
  std::string word;
  // A corrupt, very large count still ends: each word uses at least the 4 bytes of its length, and
  // the chain cannot visit a page twice.
  for (std::int32_t i = 0; i < count; ++i) {
    word.assign(reader.ReadLength(), 0);
    reader.Read(word.data(), word.size());
    // Trimmed only after the full stored length is read, or the next length would be taken from
    // the middle of this word.
    if (word.size() > kMaxStopWordLength) word.resize(kMaxStopWordLength);
    StopWords.Add(word);
  }
  ReadCharSet(reader, SpaceChars);
  ReadCharSet(reader, IncludeChars);
}

}  // namespace vortaq
