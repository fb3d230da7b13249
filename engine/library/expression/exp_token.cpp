// TExpToken: the value buffer rule, copy and compare, the custom-function
// argument view, and freeing and copying whole trees without recursion.
#include "library/expression/exp_token.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "base/data_types.h"
#include "library/text/locale_compare.h"

namespace vortaq {

// Implements the node of an expression tree: its value buffer, copying, comparison, the form in
// which it is handed to custom functions, and work on whole trees. SetDataSize sizes the value
// through SetValueBufferSize, which alone replaces the buffer. Copy takes over a node's fields
// together with its links, so CopyExpTokenTree clears those links in each new node and then
// attaches copies of the children. Deleting a node frees its buffer but not its children; a whole
// tree must go through FreeExpTokenTree.
bool IsAggregateOperator(TExpOperator Operator) {
  switch (Operator) {
    case eoSUM:
    case eoRUNSUM:
    case eoCOUNT:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoLIST:
      return true;
    default:
      return false;
  }
}

TExpToken::TExpToken() {
  // A fresh token can take most values without allocating again.
  SetValueBufferSize(513);
}

TExpToken::~TExpToken() {
  FreeValueBuffer(FValue, FValueBufferSize);
}

// Up to the minimum size the buffer becomes exactly the minimum, even if it was larger; above that
// it only grows. With a minimum of M, asking for M + 100 allocates that much, then M + 50 keeps
// it, and 10 brings it back to M. Zero or less frees it.
void TExpToken::SetValueBufferSize(std::int32_t n) {
  if (n <= 0) {
    FreeValueBuffer(FValue, FValueBufferSize);
    FValue = nullptr;
    FValueBufferSize = 0;
    return;
  }
  std::int32_t wanted = FValueBufferSize;
  if (n <= kMinValueBufferSize) {
    wanted = kMinValueBufferSize;
  } else if (n > FValueBufferSize) {
    wanted = n;
  }
  if (wanted == FValueBufferSize) return;
  // The new buffer is obtained before the old one is touched, so a failed allocation leaves the
  // token as it was.
  std::uint8_t* buffer = NewValueBuffer(wanted);
  const std::int32_t kept = std::min(wanted, FValueBufferSize);
  if (kept > 0) std::memcpy(buffer, FValue, static_cast<std::size_t>(kept));
  // The bytes beyond the kept ones are cleared, because a new block may still hold the contents of
  // an earlier buffer.
  std::memset(buffer + kept, 0, static_cast<std::size_t>(wanted - kept));
  FreeValueBuffer(FValue, FValueBufferSize);
  FValue = buffer;
  FValueBufferSize = wanted;
}

// A negative size counts as 0, which frees the buffer. An unchanged size returns early and leaves
// the buffer and its contents alone.
void TExpToken::SetDataSize(std::int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value == FDataSize) return;
  SetValueBufferSize(Value);
  // Set last, so that if the buffer cannot be allocated the old size still stands with the old
  // buffer.
  FDataSize = Value;
}

void TExpToken::SetArgumentExpToken(std::size_t i, TExpToken* Token) {
  // Setting index 2 in an empty list makes three slots with the first two null, so code that walks
  // the arguments must accept null. A token already in the slot is replaced, not freed.
  if (i >= ArgumentExpTokens.size()) ArgumentExpTokens.resize(i + 1, nullptr);
  ArgumentExpTokens[i] = Token;
}

namespace {

// Makes Dest's buffer the size of Source's allocation (by the buffer rule)
// and copies all of it.
void CopyValueBuffer(TExpToken& Dest, const TExpToken& Source) {
  Dest.SetValueBufferSize(Source.ValueBufferSize());
  // Dest can end up larger than Source, as its buffer does not shrink to sizes above the minimum;
  // the smaller size keeps the copy within both.
  const std::int32_t n = std::min(Dest.ValueBufferSize(), Source.ValueBufferSize());
  if (n > 0) std::memcpy(Dest.Value(), Source.Value(), static_cast<std::size_t>(n));
}

}  // namespace

void TExpToken::CopyValue(const TExpToken& Source) {
  if (&Source == this) return;
  CopyValueBuffer(*this, Source);
  IsNull = Source.IsNull;
  InvalidValue = Source.InvalidValue;
  InvalidSide = Source.InvalidSide;
  DataType = Source.DataType;
  SubType = Source.SubType;
  // The buffer already has the source's room; only the size is taken over.
  FDataSize = std::min(Source.FDataSize, FValueBufferSize);
  DataDecimals = Source.DataDecimals;
}

// Line and Column are not taken over; CopyExpTokenTreeWithPositions adds them for a whole tree.
void TExpToken::Copy(const TExpToken& Source) {
  if (&Source == this) return;
  TokenLiteral = Source.TokenLiteral;
  TokenType = Source.TokenType;
  TokenOperator = Source.TokenOperator;
  OptimizeLevel = Source.OptimizeLevel;
  OptimizeCount = Source.OptimizeCount;
  OptimizeCost = Source.OptimizeCost;
  Level = Source.Level;
  FieldName = Source.FieldName;
  FieldNumber = Source.FieldNumber;
  SourceAlias = Source.SourceAlias;
  DataSource = Source.DataSource;
  SourceObject = Source.SourceObject;
  FieldBinding = Source.FieldBinding;
  CopyValue(Source);
  PartialLength = Source.PartialLength;
  CaseInsensitive = Source.CaseInsensitive;
  Descending = Source.Descending;
  UpperExpToken = Source.UpperExpToken;
  // Only the pointers are copied, so both tokens now refer to the same children. One side must
  // drop its links before both are freed as trees, as NewUnlinkedCopy does.
  LeftExpToken = Source.LeftExpToken;
  RightExpToken = Source.RightExpToken;
  ArgumentExpTokens = Source.ArgumentExpTokens;
}

// Compares this node alone: links are left to SameExpTokenSubtree, and the literal and position do
// not count.
bool TExpToken::Compare(const TExpToken& Other) const {
  if (TokenType != Other.TokenType || TokenOperator != Other.TokenOperator) return false;
  if (!AnsiSameText(FieldName.View(), Other.FieldName.View())) return false;
  if (!AnsiSameText(SourceAlias.View(), Other.SourceAlias.View())) return false;
  if (PartialLength != Other.PartialLength || CaseInsensitive != Other.CaseInsensitive ||
      Descending != Other.Descending || DataType != Other.DataType || SubType != Other.SubType ||
      FDataSize != Other.FDataSize || DataDecimals != Other.DataDecimals)
    return false;
  // The value is part of a constant's identity; for other tokens it is ignored. Sizes were found
  // equal above, so the byte comparison stays within both values.
  if (TokenType == etCONST) {
    if (IsNull != Other.IsNull) return false;
    if (FDataSize > 0 &&
        std::memcmp(FValue, Other.FValue, static_cast<std::size_t>(FDataSize)) != 0)
      return false;
  }
  return true;
}

bool TExpToken::IsFunctionArgBlobView() const {
  // The stored size includes the closing zero, so a text of exactly kFunctionArgMaxInlineText
  // characters is still passed inline and one character more makes it a BLOB view.
  return DataType == ftBlob || (DataType == ftString && FDataSize - 1 > kFunctionArgMaxInlineText);
}

std::uint32_t TExpToken::GetFunctionArgBlobLength() const {
  // Only texts and memos end with a counted zero; binary BLOBs do not.
  const bool terminated = DataType != ftBlob || SubType == fstMemo;
  const std::int32_t length = terminated ? FDataSize - 1 : FDataSize;
  // A memo of data size 6 has length 5 and a binary BLOB of size 6 has length 6. An empty memo of
  // size 0 would give -1, which becomes 0.
  return length > 0 ? static_cast<std::uint32_t>(length) : 0;
}

std::uint8_t TExpToken::GetFunctionArgDataType() const {
  return IsFunctionArgBlobView() ? std::uint8_t{ftBlob} : DataType;
}

std::uint8_t TExpToken::GetFunctionArgSubType() const {
  return IsFunctionArgBlobView() ? std::uint8_t{fstMemo} : SubType;
}

std::int32_t TExpToken::GetFunctionArgDataSize() const {
  return IsFunctionArgBlobView() ? kFunctionArgBlobViewSize : FDataSize;
}

// Dest needs room for eight bytes for a BLOB view, otherwise for the whole data size. For a view
// the contents are not written, only their length and BlobId.
void TExpToken::CopyFunctionArgValue(std::uint8_t* Dest, std::uint32_t BlobId) const {
  if (IsFunctionArgBlobView()) {
    const std::uint32_t length = GetFunctionArgBlobLength();
    for (int i = 0; i < 4; ++i) {
      // Lowest byte first, whatever the machine's order: a length of 300 is written as 44, 1, 0,
      // 0.
      Dest[i] = static_cast<std::uint8_t>(length >> (8 * i));
      Dest[4 + i] = static_cast<std::uint8_t>(BlobId >> (8 * i));
    }
    return;
  }
  if (FDataSize > 0) std::memcpy(Dest, FValue, static_cast<std::size_t>(FDataSize));
}

bool IsCaseFunctionToken(const TExpToken* Token) {
  return Token != nullptr && Token->TokenType == etFUNC &&
         (Token->TokenOperator == eoUPPER || Token->TokenOperator == eoLOWER);
}

// The field must be the direct and only argument: UPPER(Name) qualifies, but UPPER over an
// expression that contains Name does not.
bool IsCaseFunctionOfField(const TExpToken* Token) {
  return IsCaseFunctionToken(Token) && Token->ArgumentCount() == 1 &&
         Token->GetArgumentExpToken(0) != nullptr &&
         Token->GetArgumentExpToken(0)->TokenType == etFIELD;
}

bool IsTextSearchToken(const TExpToken* Token) {
  return Token != nullptr && Token->TokenType == etFUNC && Token->TokenOperator == eoTEXTSEARCH;
}

// The caller's pointer is cleared; for a subtree, pass the parent's own link so that none is left
// dangling. Each node must hang in one place only, since a node linked twice would be deleted
// twice.
void FreeExpTokenTree(TExpToken*& Tree) {
  if (Tree == nullptr) return;
  // Children are detached onto a work list before their parent goes, so
  // the walk needs no recursion and no node is visited twice.
  std::vector<TExpToken*> pending{Tree};
  Tree = nullptr;
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node->LeftExpToken != nullptr)
      pending.push_back(std::exchange(node->LeftExpToken, nullptr));
    if (node->RightExpToken != nullptr)
      pending.push_back(std::exchange(node->RightExpToken, nullptr));
    for (TExpToken*& argument : node->ArgumentExpTokens)
      if (argument != nullptr) pending.push_back(std::exchange(argument, nullptr));
    delete node;
  }
}

namespace {

// A new token with Copy applied from Source, its links cleared (the
// argument list keeps its count, every slot empty): it owns nothing yet.
TExpToken* NewUnlinkedCopy(const TExpToken& Source) {
  auto copy = std::make_unique<TExpToken>();  // plain delete: frees no links
  copy->Copy(Source);
  copy->LeftExpToken = nullptr;
  copy->RightExpToken = nullptr;
  std::fill(copy->ArgumentExpTokens.begin(), copy->ArgumentExpTokens.end(), nullptr);
  return copy.release();
}

}  // namespace

TExpToken* CopyExpTokenTree(const TExpToken* Source) {
  if (Source == nullptr) return nullptr;
  // Every new node is linked into the copy as soon as it exists and owns
  // only copies, so a failed allocation frees exactly what was built.
  struct Job {
    TExpToken* Copy;
    const TExpToken* Source;
  };
  TExpTokenTreePtr root(NewUnlinkedCopy(*Source));
  std::vector<Job> pending{{root.get(), Source}};
  while (!pending.empty()) {
    const Job job = pending.back();
    pending.pop_back();
    // Room for both operands and all arguments is reserved at once, so the pushes below do not
    // reallocate.
    pending.reserve(pending.size() + 2 + job.Source->ArgumentExpTokens.size());
    if (job.Source->LeftExpToken != nullptr) {
      job.Copy->LeftExpToken = NewUnlinkedCopy(*job.Source->LeftExpToken);
      pending.push_back({job.Copy->LeftExpToken, job.Source->LeftExpToken});
    }
    if (job.Source->RightExpToken != nullptr) {
      job.Copy->RightExpToken = NewUnlinkedCopy(*job.Source->RightExpToken);
      pending.push_back({job.Copy->RightExpToken, job.Source->RightExpToken});
    }
    for (std::size_t i = 0; i < job.Source->ArgumentExpTokens.size(); ++i) {
      const TExpToken* argument = job.Source->ArgumentExpTokens[i];
      if (argument == nullptr) continue;
      // The slot already exists, because NewUnlinkedCopy keeps the argument count; skipped null
      // arguments stay null at the same index.
      job.Copy->ArgumentExpTokens[i] = NewUnlinkedCopy(*argument);
      pending.push_back({job.Copy->ArgumentExpTokens[i], argument});
    }
  }
  return root.release();
}

// Walks source and copy side by side. Both have the same shape, so the copy's node exists wherever
// the source's does.
TExpToken* CopyExpTokenTreeWithPositions(const TExpToken* Source) {
  TExpTokenTreePtr copy(CopyExpTokenTree(Source));
  std::vector<std::pair<const TExpToken*, TExpToken*>> pending{{Source, copy.get()}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    // Covers a null Source as well as empty argument slots, which are pushed without a check.
    if (from == nullptr) continue;
    to->Line = from->Line;
    to->Column = from->Column;
    if (from->LeftExpToken != nullptr) pending.emplace_back(from->LeftExpToken, to->LeftExpToken);
    if (from->RightExpToken != nullptr)
      pending.emplace_back(from->RightExpToken, to->RightExpToken);
    for (std::size_t i = 0; i < from->ArgumentExpTokens.size(); ++i)
      pending.emplace_back(from->ArgumentExpTokens[i], to->ArgumentExpTokens[i]);
  }
  return copy.release();
}

}  // namespace vortaq
