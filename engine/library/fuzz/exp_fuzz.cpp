// The properties the expression fuzzers check, one input at a time.
#include "exp_fuzz.h"

#include <cstring>
#include <vector>

#include "base/engine_error.h"
#include "expression/support/exp_bench.h"
#include "library/expression/exp_pack.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_tree.h"

namespace vortaq {

namespace {

// Packs Tree and compares with the Size bytes at Data.
bool PacksTo(TExpToken* Tree, const std::uint8_t* Data, std::size_t Size) {
  std::vector<std::uint8_t> again;
  const std::int32_t n = PackExpTokenTree(Tree, again);
  // Both counts must equal Size before memcmp runs, so it stays inside the vector; a negative
  // return value becomes a huge size_t and fails. For Size 0 the comparison is skipped, because
  // data() of an empty vector may be null.
  return static_cast<std::size_t>(n) == Size && again.size() == Size &&
         (Size == 0 || std::memcmp(again.data(), Data, Size) == 0);
}

// Packs Tree, unpacks the bytes and packs the result again.
std::string RoundTrip(TExpToken* Tree) {
  std::vector<std::uint8_t> packed;
  // An engine error raised here is not caught in this function; FuzzExpressionText turns it into
  // its "does not pack" account.
  PackExpTokenTree(Tree, packed);
  TExpToken* raw = nullptr;
  std::int32_t read = 0;
  try {
    read = UnpackExpTokenTree(packed.data(), static_cast<std::int32_t>(packed.size()), raw);
  } catch (const EVORTAQEngineError& e) {
    return std::string("unpack refused a packed tree: ") + e.ErrorMessage();
  }
  // Taking ownership at once lets every return below free the tree.
  TExpTokenTreePtr back(raw);
  if (static_cast<std::size_t>(read) != packed.size()) return "unpack read a part of the tree";
  // Qualifiers do not travel: compare with a copy that has none.
  TExpTokenTreePtr sent(CopyExpTokenTree(Tree));
  // The walk uses its own stack instead of recursion and runs on the copy, so Tree keeps its
  // aliases. Null children and argument slots are not pushed, since the loop dereferences each
  // node; the caller has already ruled out a null Tree.
  std::vector<TExpToken*> pending{sent.get()};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    node->SourceAlias.Assign("");
    for (TExpToken* next : {node->LeftExpToken, node->RightExpToken})
      if (next != nullptr) pending.push_back(next);
    for (TExpToken* argument : node->ArgumentExpTokens)
      if (argument != nullptr) pending.push_back(argument);
  }
  if (!SameExpTokenTree(sent.get(), back.get())) return "unpacked tree differs";
  if (!PacksTo(back.get(), packed.data(), packed.size())) return "second pack differs";
  return {};
}

}  // namespace

std::string FuzzExpressionText(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return {};
  testing::TEvalOptions options;
  if (Data[0] % 2 == 0) {
    options.Owner = testing::TBenchOwner::Filter;
    options.ParseOptions = {pmAllowExtPredicates};
  } else {
    options.Owner = testing::TBenchOwner::Statement;
    options.ParseOptions = {pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                            pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};
  }
  const std::uint16_t code =
      options.Owner == testing::TBenchOwner::Filter ? VORTAQ_INVALIDFILTER : VORTAQ_SQLPARSE;
  // With the bytes 4, 'x', '=', '1' the even 4 selects the filter options and the text is the 3
  // bytes "x=1". The view borrows Data, which has to outlive the parse.
  const std::string_view text(reinterpret_cast<const char*>(Data + 1), Size - 1);

  // The tree is declared after the bench and outside the try block: it outlives the parse, yet is
  // destroyed before the bench.
  testing::TExpBench bench;
  TExpTokenTreePtr tree;
  try {
    tree = bench.Parse(text, options);
  } catch (const EVORTAQEngineError& e) {
    if (e.ErrorCode() != code) return "parse raised " + std::to_string(e.ErrorCode());
    if (e.Line() < 1 || e.Column() < 1)
      return "error at line " + std::to_string(e.Line()) + ", column " +
             std::to_string(e.Column()) + ": " + e.ErrorMessage();
    if (e.ErrorMessage().empty()) return "error without a message";
    return {};
  }
  if (tree == nullptr) return "parse gave no tree";
  try {
    return RoundTrip(tree.get());
  } catch (const EVORTAQEngineError& e) {
    return std::string("a parsed tree does not pack: ") + e.ErrorMessage();
  }
}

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
    // On a refusal raw must still be null, as nothing here would free a tree left in it.
    if (raw != nullptr) return "unpack raised and left a tree";
    return {};
  }
  TExpTokenTreePtr tree(raw);
  // Empty input is the one case where a null tree is right, so this test must come before the one
  // that rejects a null tree.
  if (Size == 0) return tree == nullptr && read == 0 ? "" : "no bytes gave a tree";
  if (tree == nullptr) return "bytes gave no tree";
  if (read <= 0 || read > size) return "unpack read " + std::to_string(read) + " bytes";

  // Bytes after the tree are allowed: if a 10-byte input gives read = 6, only the first 6 bytes
  // are compared.
  const auto used = static_cast<std::size_t>(read);
  if (!PacksTo(tree.get(), Data, used)) return "pack of the unpacked tree differs";
  TExpTokenTreePtr copy(CopyExpTokenTree(tree.get()));
  if (!SameExpTokenTree(tree.get(), copy.get())) return "deep copy differs";
  if (!PacksTo(copy.get(), Data, used)) return "pack of the deep copy differs";

  // The walks a receiver runs over a tree it was sent.
  std::string text;
  // The results are dropped: these calls only have to finish without an exception or a sanitizer
  // report. They come after the byte comparisons, so a change they make to the tree cannot disturb
  // those.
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
