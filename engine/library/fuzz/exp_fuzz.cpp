// The properties the expression fuzzers check, one input at a time.
#include "exp_fuzz.h"

#include <cstring>
#include <vector>

#include "base/engine_error.h"
#include "library/expression/exp_pack.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_tree.h"

namespace vortaq {

namespace {

// Packs Tree and compares with the Size bytes at Data.
bool PacksTo(TExpToken* Tree, const std::uint8_t* Data, std::size_t Size) {
  std::vector<std::uint8_t> again;
  const std::int32_t n = PackExpTokenTree(Tree, again);
  return static_cast<std::size_t>(n) == Size && again.size() == Size &&
         (Size == 0 || std::memcmp(again.data(), Data, Size) == 0);
}

}  // namespace

std::string FuzzPackedExpTree(const std::uint8_t* Data, std::size_t Size) {
  // Messages carry at most 2 GB; the reader takes a 32-bit size.
  if (Size > 0x7FFFFFFF) return {};
  const auto size = static_cast<std::int32_t>(Size);
  TExpToken* raw = nullptr;
  std::int32_t read = 0;
  try {
    read = UnpackExpTokenTree(Data, size, raw);
  } catch (const EVORTAQEngineError& e) {
    if (e.ErrorCode() != VORTAQ_REMOTEINVREQUEST)
      return "unpack raised " + std::to_string(e.ErrorCode());
    if (raw != nullptr) return "unpack raised and left a tree";
    return {};
  }
  TExpTokenTreePtr tree(raw);
  if (Size == 0) return tree == nullptr && read == 0 ? "" : "no bytes gave a tree";
  if (tree == nullptr) return "bytes gave no tree";
  if (read <= 0 || read > size) return "unpack read " + std::to_string(read) + " bytes";

  const auto used = static_cast<std::size_t>(read);
  if (!PacksTo(tree.get(), Data, used)) return "pack of the unpacked tree differs";
  TExpTokenTreePtr copy(CopyExpTokenTree(tree.get()));
  if (!SameExpTokenTree(tree.get(), copy.get())) return "deep copy differs";
  if (!PacksTo(copy.get(), Data, used)) return "pack of the deep copy differs";

  // The walks a receiver runs over a tree it was sent.
  std::string text;
  ExpTokenToText(tree.get(), text);
  ExpTokenHasFields(tree.get());
  ExpTokenHasFieldsOutsideAggregates(tree.get());
  ExpTokenHasAggregates(tree.get());
  ExpTokenHasNot(tree.get());
  FindFirstFieldToken(tree.get());
  LastExpTokenInText(tree.get());
  DecodeExpTokenTypes(tree.get());
  EncodeExpTokenTypes(tree.get());
  return {};
}

}  // namespace vortaq
