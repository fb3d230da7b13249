// Cutting texts into full-text index words, the default index parameters,
// and the text and token filter hooks.
#include "core/locales/word_lists.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/engine/data_engine.h"

namespace vortaq {
namespace {

// Both ends are included. The counter is wider than a byte, so a range ending at 255 would still
// stop.
void IncludeRange(TCharSet& set, unsigned first, unsigned last) {
  for (unsigned c = first; c <= last; ++c) set.Include(static_cast<std::uint8_t>(c));
}

}  // namespace

// Character 0 is in neither default set. A character in neither set is dropped without ending the
// word, so with both defaults "don't" gives the one word "dont".
TCharSet DefaultTextIndexSpaceChars() {
  TCharSet set{};
  IncludeRange(set, 1, 32);
  for (const char c : std::string_view("*+,-./:;<=>\\`")) set.Include(static_cast<std::uint8_t>(c));
  return set;
}

TCharSet DefaultTextIndexIncludeChars() {
  TCharSet set{};
  IncludeRange(set, '0', '9');
  IncludeRange(set, 'A', 'Z');
  set.Include('_');
  IncludeRange(set, 'a', 'z');
  IncludeRange(set, 128, 254);
  return set;
}

// The stop words are added to whatever the list already holds, while the two sets are replaced.
void TDataEngine::GetDefaultTextIndexParams(TLocaleStringList& StopWordsList,
                                            TCharSet& TextSpaceChars, TCharSet& TextIncludeChars) {
  for (const char* word : kDefaultTextIndexStopWords) StopWordsList.Add(word);
  TextSpaceChars = DefaultTextIndexSpaceChars();
  TextIncludeChars = DefaultTextIndexIncludeChars();
}

TCharSet TDataEngine::GetDefaultTextIndexSpaceChars() {
  return DefaultTextIndexSpaceChars();
}

TCharSet TDataEngine::GetDefaultTextIndexIncludeChars() {
  return DefaultTextIndexIncludeChars();
}

// One pass over the bytes: a space character ends the word, an include character extends it, and
// others are skipped. With the default sets "red, blue" gives "red" at 0, ended by the comma, and
// "blue" at 5, ended by the end of the buffer.
void TDataEngine::BuildWordList(std::string& TableName, std::string& FieldName,
                                const char* WordBuffer, std::int32_t WordBufferSize,
                                TLocaleStringList& WordList, const TCharSet& SpaceChars,
                                const TCharSet& IncludeChars, TWordListOptions Options) {
  WordList.Clear();
  std::string word;
  std::int32_t start = -1;

  auto finish = [&] {
    std::string token = std::move(word);
    // A moved-from string has no promised content, so it is cleared before the next word is
    // gathered.
    word.clear();
    bool include = true;
    TextIndexTokenFilter(TableName, FieldName, token, include);
    if (!include) return;
    // A filter may have rewritten the word: it still has to fit a key.
    if (token.size() > kMaxTextIndexWordLength) token.resize(kMaxTextIndexWordLength);
    if (token.empty()) return;
    // The object beside a word is its count here, held at the maximum once reached; otherwise it
    // is the word's zero-based byte position.
    if (Options.Occurrences) {
      const int index = WordList.Add(token);
      const std::intptr_t count = WordList.Objects(index);
      WordList.SetObject(
          index, count < kMaxTextIndexWordOccurrences ? count + 1 : kMaxTextIndexWordOccurrences);
    } else {
      WordList.Add(token, start);
    }
  };

  const std::int32_t size = WordBuffer != nullptr && WordBufferSize > 0 ? WordBufferSize : 0;
  for (std::int32_t j = 0; j < size; ++j) {
    const auto c = static_cast<std::uint8_t>(WordBuffer[j]);
    // Tested ahead of the space set, which holds '*' by default: with PartialWords "dat*" stays
    // whole, without it the word is "dat".
    const bool partial = Options.PartialWords && c == '*';
    if (SpaceChars.Contains(c) && !partial) {
      if (!word.empty()) finish();
      start = -1;
    } else if (IncludeChars.Contains(c) || partial) {
      if (start < 0) start = j;
      // Bytes past the limit are dropped but the word goes on, so an overlong word gives one cut
      // token, not several.
      if (word.size() < kMaxTextIndexWordLength) word.push_back(static_cast<char>(c));
    }
  }
  if (!word.empty()) finish();
}

// When OutBuffer comes back different from InBuffer, it is a malloc block that the caller owns and
// releases with free; otherwise the input was passed through and nothing was allocated.
void TDataEngine::TextIndexFilter(std::string& TableName, std::string& FieldName,
                                  const void* InBuffer, std::int32_t InBytes,
                                  const void*& OutBuffer, std::int32_t& OutBytes) {
  OutBuffer = InBuffer;
  OutBytes = InBytes;
  if (FTextIndexFilterCallback == nullptr) return;
  std::string text;
  if (InBuffer != nullptr && InBytes > 0)
    text.assign(static_cast<const char*>(InBuffer), static_cast<std::size_t>(InBytes));
  try {
    FTextIndexFilterCallback(FTextIndexFilterClientData, TableName, FieldName, text);
  } catch (...) {
    // The application's failure never stops the indexing: the text stays.
    return;
  }
  // A text whose length 32 bits cannot tell is kept as it was.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return;
  // malloc(0) may return null, which would look like exhausted memory, so an empty text still
  // takes one byte.
  void* block = std::malloc(text.empty() ? 1 : text.size());
  if (block == nullptr) throw std::bad_alloc();
  if (!text.empty()) std::memcpy(block, text.data(), text.size());
  OutBuffer = block;
  OutBytes = static_cast<std::int32_t>(text.size());
}

void TDataEngine::TextIndexTokenFilter(std::string& TableName, std::string& FieldName,
                                       std::string& TextIndexToken, bool& Include) {
  Include = true;
  if (FTextIndexTokenFilterCallback == nullptr) return;
  try {
    FTextIndexTokenFilterCallback(FTextIndexTokenFilterClientData, TableName, FieldName,
                                  TextIndexToken, Include);
  } catch (...) {
    // A failing filter includes the word.
    Include = true;
  }
}

}  // namespace vortaq
