// The writer and the reader of packed expression trees (layout in
// exp_pack.h). Both walk the tree with an explicit stack, so neither the
// depth of a tree nor a hostile form can exhaust the thread's stack.
#include "library/expression/exp_pack.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "base/data_types.h"
#include "base/engine_error.h"

namespace vortaq {

namespace {

constexpr std::int32_t kMaxPackedNameLength = 255;
constexpr std::int32_t kMaxPackSize = std::numeric_limits<std::int32_t>::max();

static_assert(sizeof(TExpTokenType) == 1 && sizeof(TExpOperator) == 1 &&
              sizeof(TOptimizeLevel) == 1);

// --- Writing ------------------------------------------------------------------

void StoreLE(std::uint8_t* p, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Appends items at a position of a buffer already large enough for them.
class TRecordWriter {
 public:
  explicit TRecordWriter(std::uint8_t* At) : FAt(At) {}

  void Bytes(const void* Data, std::size_t Count) {
    StoreLE(FAt, static_cast<std::uint32_t>(Count), 4);
    if (Count != 0) std::memcpy(FAt + 4, Data, Count);
    FAt += 4 + Count;
  }
  void Number(std::uint32_t Value, int Width) {
    StoreLE(FAt, static_cast<std::uint32_t>(Width), 4);
    StoreLE(FAt + 4, Value, Width);
    FAt += 4 + Width;
  }
  void Byte(std::uint8_t Value) { Number(Value, 1); }
  void Flag(bool Value) { Number(Value ? 1 : 0, 1); }
  void Int32(std::int32_t Value) { Number(static_cast<std::uint32_t>(Value), 4); }

 private:
  std::uint8_t* FAt;
};

[[noreturn]] void RaiseTooLarge() {
  RaiseError(VORTAQ_OSENOMEM, TErrorNames{.Message = "packed expression tree too large"});
}

// --- Reading ------------------------------------------------------------------

[[noreturn]] void RaiseBadForm(const char* What) {
  RaiseError(VORTAQ_REMOTEINVREQUEST,
             TErrorNames{.Message = std::string("invalid packed expression tree: ") + What});
}

// Reads items from a position of a buffer, checking each against the
// buffer's end before touching it.
class TRecordReader {
 public:
  TRecordReader(const std::uint8_t* Buffer, std::int32_t Size, std::int32_t Pos)
      : FBuffer(Buffer), FSize(Size), FPos(Pos) {
    if (Buffer == nullptr || Pos < 0 || Pos > Size) RaiseBadForm("record outside the buffer");
  }

  std::int32_t Pos() const { return FPos; }
  std::int32_t Remaining() const { return FSize - FPos; }

  // The count of the next item, which must fit the rest of the buffer.
  std::int32_t Count() {
    if (Remaining() < 4) RaiseBadForm("record cut short");
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(FBuffer[FPos + i]) << (8 * i);
    FPos += 4;
    if (n > static_cast<std::uint32_t>(Remaining())) RaiseBadForm("item runs past the buffer");
    return static_cast<std::int32_t>(n);
  }
  // The bytes of an item of Count bytes (checked by Count()).
  const std::uint8_t* Take(std::int32_t Count) {
    const std::uint8_t* p = FBuffer + FPos;
    FPos += Count;
    return p;
  }
  // A fixed item: its count must be its width.
  std::uint32_t Number(std::int32_t Width) {
    if (Count() != Width) RaiseBadForm("item of the wrong width");
    const std::uint8_t* p = Take(Width);
    std::uint32_t v = 0;
    for (int i = 0; i < Width; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Number(1)); }
  bool Flag() {
    const std::uint8_t v = Byte();
    if (v > 1) RaiseBadForm("flag neither 0 nor 1");
    return v == 1;
  }
  std::int32_t Int32() { return static_cast<std::int32_t>(Number(4)); }

 private:
  const std::uint8_t* FBuffer;
  std::int32_t FSize;
  std::int32_t FPos;
};

// Kinds as either numbering writes them: the current 0 to 8, and the older
// 10 (function) and 12 (predicate with a list).
bool IsPackedTokenType(std::uint8_t Kind) {
  return Kind <= etFUNC || Kind == 10 || Kind == 12;
}

// --- Renumbering --------------------------------------------------------------

std::uint8_t EncodedTokenType(std::uint8_t Kind) {
  switch (Kind) {
    case etEXTBINARY:
      return 12;
    case etFIELD:
      return 4;
    case etCONST:
      return 5;
    case etTUPLE:
      return 6;
    case etFUNC:
      return 10;
    default:
      return Kind;
  }
}

std::uint8_t DecodedTokenType(std::uint8_t Kind) {
  switch (Kind) {
    case 12:
      return etEXTBINARY;
    case 4:
      return etFIELD;
    case 5:
      return etCONST;
    case 6:
      return etTUPLE;
    case 10:
      return etFUNC;
    default:
      return Kind;
  }
}

template <typename Map>
void RenumberExpTokenTypes(TExpToken* Tree, Map map) {
  if (Tree == nullptr) return;
  std::vector<TExpToken*> pending{Tree};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    node->TokenType = static_cast<TExpTokenType>(map(node->TokenType));
    if (node->LeftExpToken != nullptr) pending.push_back(node->LeftExpToken);
    if (node->RightExpToken != nullptr) pending.push_back(node->RightExpToken);
    for (TExpToken* argument : node->ArgumentExpTokens)
      if (argument != nullptr) pending.push_back(argument);
  }
}

}  // namespace

std::int64_t GetTotalPackSize(const TExpToken& Token) {
  return std::int64_t{kMinExpTokenPackSize} + static_cast<std::int64_t>(Token.TokenLiteral.size()) +
         static_cast<std::int64_t>(Token.FieldName.View().size()) + Token.DataSize();
}

std::int32_t CopyToBuffer(const TExpToken& Token, std::vector<std::uint8_t>& DestBuffer,
                          std::int32_t DestBufferPos) {
  const std::int64_t end = std::int64_t{DestBufferPos} + GetTotalPackSize(Token);
  if (DestBufferPos < 0 || end > kMaxPackSize) RaiseTooLarge();
  if (DestBuffer.size() < static_cast<std::size_t>(end))
    DestBuffer.resize(static_cast<std::size_t>(end));

  TRecordWriter out(DestBuffer.data() + DestBufferPos);
  out.Bytes(Token.TokenLiteral.data(), Token.TokenLiteral.size());
  out.Byte(Token.TokenType);
  out.Byte(Token.TokenOperator);
  out.Byte(Token.OptimizeLevel);
  out.Bytes(Token.FieldName.View().data(), Token.FieldName.View().size());
  out.Number(Token.FieldNumber, 2);
  out.Int32(Token.DataSize());
  out.Bytes(Token.Value(), static_cast<std::size_t>(Token.DataSize()));
  out.Flag(Token.IsNull);
  out.Int32(Token.PartialLength);
  out.Flag(Token.CaseInsensitive);
  out.Flag(Token.Descending);
  out.Byte(Token.DataType);
  out.Byte(Token.SubType);
  out.Byte(Token.DataDecimals);
  out.Int32(Token.LeftPackOffset);
  out.Int32(Token.RightPackOffset);
  out.Int32(static_cast<std::int32_t>(Token.ArgumentCount()));
  out.Int32(Token.ArgumentsPackOffset);
  return static_cast<std::int32_t>(end);
}

std::int32_t CopyFromBuffer(TExpToken& Token, const std::uint8_t* SourceBuffer,
                            std::int32_t SourceBufferSize, std::int32_t SourceBufferPos) {
  TRecordReader in(SourceBuffer, SourceBufferSize, SourceBufferPos);

  const std::int32_t literalLength = in.Count();
  const std::uint8_t* literal = in.Take(literalLength);
  Token.TokenLiteral.assign(reinterpret_cast<const char*>(literal),
                            static_cast<std::size_t>(literalLength));

  const std::uint8_t kind = in.Byte();
  if (!IsPackedTokenType(kind)) RaiseBadForm("unknown token kind");
  Token.TokenType = static_cast<TExpTokenType>(kind);
  const std::uint8_t op = in.Byte();
  if (op >= kExpOperatorCount) RaiseBadForm("unknown operator");
  Token.TokenOperator = static_cast<TExpOperator>(op);
  const std::uint8_t level = in.Byte();
  if (level > olFull) RaiseBadForm("unknown optimize level");
  Token.OptimizeLevel = static_cast<TOptimizeLevel>(level);

  const std::int32_t nameLength = in.Count();
  if (nameLength > kMaxPackedNameLength) RaiseBadForm("field name too long");
  const std::uint8_t* name = in.Take(nameLength);
  Token.FieldName.Assign(
      std::string_view(reinterpret_cast<const char*>(name), static_cast<std::size_t>(nameLength)));
  Token.FieldNumber = static_cast<std::uint16_t>(in.Number(2));

  const std::int32_t dataSize = in.Int32();
  if (dataSize < 0) RaiseBadForm("negative data size");
  if (in.Count() != dataSize) RaiseBadForm("value size differs from the data size");
  const std::uint8_t* value = in.Take(dataSize);
  Token.SetDataSize(dataSize);
  // A token read with no value keeps a buffer, as a new token has one.
  if (Token.Value() == nullptr) Token.SetValueBufferSize(1);
  if (dataSize > 0) std::memcpy(Token.Value(), value, static_cast<std::size_t>(dataSize));

  Token.IsNull = in.Flag();
  Token.PartialLength = in.Int32();
  Token.CaseInsensitive = in.Flag();
  Token.Descending = in.Flag();
  Token.DataType = in.Byte();
  Token.SubType = in.Byte();
  Token.DataDecimals = in.Byte();
  // Strings are read up to their zero; one must stand within the value.
  if (Token.DataType == ftString && dataSize > 0 &&
      std::memchr(Token.Value(), 0, static_cast<std::size_t>(dataSize)) == nullptr)
    RaiseBadForm("string value without its terminator");

  Token.LeftPackOffset = in.Int32();
  Token.RightPackOffset = in.Int32();
  const std::int32_t argumentCount = in.Int32();
  // Every argument is a record of its own after this one.
  if (argumentCount < 0 || argumentCount > in.Remaining() / kMinExpTokenPackSize)
    RaiseBadForm("argument count beyond the buffer");
  Token.ArgumentExpTokens.assign(static_cast<std::size_t>(argumentCount), nullptr);
  Token.ArgumentsPackOffset = in.Int32();
  return in.Pos();
}

std::int32_t PackExpTokenTree(TExpToken* Tree, std::vector<std::uint8_t>& Buffer) {
  std::vector<std::uint8_t>().swap(Buffer);
  if (Tree == nullptr) return 0;

  // First pass, in the order of the form: give each node its position and
  // set the offsets of its parent, and measure the whole.
  enum TRole { rRoot, rLeft, rRight, rFirstArgument, rArgument };
  struct TVisit {
    TExpToken* Node;
    TExpToken* Parent;
    TRole Role;
  };
  struct TPlaced {
    TExpToken* Node;
    std::int32_t Pos;
  };
  std::vector<TVisit> pending{{Tree, nullptr, rRoot}};
  std::vector<TPlaced> order;
  std::int64_t size = 0;
  while (!pending.empty()) {
    const TVisit visit = pending.back();
    pending.pop_back();
    TExpToken* node = visit.Node;
    const auto pos = static_cast<std::int32_t>(size);
    switch (visit.Role) {
      case rLeft:
        visit.Parent->LeftPackOffset = pos;
        break;
      case rRight:
        visit.Parent->RightPackOffset = pos;
        break;
      case rFirstArgument:
        visit.Parent->ArgumentsPackOffset = pos;
        break;
      default:
        break;
    }
    order.push_back({node, pos});
    size += GetTotalPackSize(*node);
    if (size > kMaxPackSize) RaiseTooLarge();

    // Absent subtrees travel as 0 whatever an earlier packing left.
    node->LeftPackOffset = 0;
    node->RightPackOffset = 0;
    node->ArgumentsPackOffset = 0;
    // Pushed in reverse, so they are visited left, right, arguments.
    const std::size_t count = node->ArgumentCount();
    for (std::size_t i = count; i-- > 0;) {
      TExpToken* argument = node->ArgumentExpTokens[i];
      if (argument == nullptr)
        RaiseError(VORTAQ_REMOTEINVREQUEST,
                   TErrorNames{.Message = "expression tree with an empty argument slot"});
      pending.push_back({argument, node, i == 0 ? rFirstArgument : rArgument});
    }
    if (node->RightExpToken != nullptr) pending.push_back({node->RightExpToken, node, rRight});
    if (node->LeftExpToken != nullptr) pending.push_back({node->LeftExpToken, node, rLeft});
  }

  // Second pass: every offset is known, write the records.
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(size));
  for (const TPlaced& placed : order) CopyToBuffer(*placed.Node, out, placed.Pos);
  Buffer = std::move(out);
  return static_cast<std::int32_t>(size);
}

std::int32_t UnpackExpTokenTree(const std::uint8_t* Buffer, std::int32_t BufferSize,
                                TExpToken*& Tree) {
  Tree = nullptr;
  if (Buffer == nullptr || BufferSize <= 0) return 0;

  // Every node is linked into the tree before its record is read, so a
  // refused form frees exactly what was built.
  struct TFrame {
    TExpToken* Node;
    int Depth;
    int Stage;  // 0: left operand next, 1: right, 2: arguments
    std::size_t NextArgument;
  };
  std::int32_t pos = 0;
  // Reads the record of a new, already linked node at pos and checks what
  // the record alone decides: its operands and its left offset.
  const auto readNode = [&](TExpToken* node) {
    pos = CopyFromBuffer(*node, Buffer, BufferSize, pos);
    const bool left = node->LeftPackOffset != 0;
    const bool right = node->RightPackOffset != 0;
    if (left && node->LeftPackOffset != pos) RaiseBadForm("left offset out of place");
    if ((node->ArgumentCount() > 0) != (node->ArgumentsPackOffset != 0))
      RaiseBadForm("argument count and offset disagree");
    if (node->TokenType == etUNARY && (!left || right))
      RaiseBadForm("unary node without its one operand");
    if (node->TokenType == etBINARY && (!left || !right))
      RaiseBadForm("binary node without both operands");
  };

  TExpTokenTreePtr root(new TExpToken);
  readNode(root.get());
  std::vector<TFrame> stack{{root.get(), 1, 0, 0}};
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    TExpToken* node = frame.Node;
    TExpToken* child = nullptr;
    if (frame.Stage == 0) {
      frame.Stage = 1;
      if (node->LeftPackOffset != 0) child = node->LeftExpToken = new TExpToken;
    } else if (frame.Stage == 1) {
      frame.Stage = 2;
      if (node->RightPackOffset != 0) {
        if (node->RightPackOffset != pos) RaiseBadForm("right offset out of place");
        child = node->RightExpToken = new TExpToken;
      }
    } else if (frame.NextArgument < node->ArgumentCount()) {
      if (frame.NextArgument == 0 && node->ArgumentsPackOffset != pos)
        RaiseBadForm("argument offset out of place");
      child = node->ArgumentExpTokens[frame.NextArgument++] = new TExpToken;
    } else {
      stack.pop_back();
      continue;
    }
    if (child == nullptr) continue;
    const int depth = frame.Depth + 1;  // frame is not used past the push
    if (depth > kMaxExpTokenTreeDepth) RaiseBadForm("tree nested too deeply");
    readNode(child);
    stack.push_back({child, depth, 0, 0});
  }
  Tree = root.release();
  return pos;
}

void EncodeExpTokenTypes(TExpToken* Tree) {
  RenumberExpTokenTypes(Tree, EncodedTokenType);
}

void DecodeExpTokenTypes(TExpToken* Tree) {
  RenumberExpTokenTypes(Tree, DecodedTokenType);
}

}  // namespace vortaq
