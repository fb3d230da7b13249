// The packed form of an expression tree: the bytes in which a remote cursor
// sends a filter's tree to the server and the server sends the trees of a
// result set's computed columns back. This file is the one writer and the
// one reader of that form.
//
// A token is one record of 19 items in this order, each a 32-bit
// little-endian byte count n followed by n bytes, without padding or
// terminator (numbers inside items are little-endian too):
//
//    #  item                 n            content
//    1  TokenLiteral         its length   the literal's 8-bit characters
//    2  TokenType            1            token kind (numbering below)
//    3  TokenOperator        1            TExpOperator value
//    4  OptimizeLevel        1            TOptimizeLevel value
//    5  FieldName            0 .. 255     the name's characters, no length byte
//    6  FieldNumber          2            unsigned
//    7  DataSize             4            signed, 0 or more
//    8  value                DataSize     the first DataSize value bytes
//    9  IsNull               1            0 or 1
//   10  PartialLength        4            signed
//   11  CaseInsensitive      1            0 or 1
//   12  Descending           1            0 or 1
//   13  DataType             1
//   14  SubType              1
//   15  DataDecimals         1
//   16  LeftPackOffset       4            where the left subtree begins, or 0
//   17  RightPackOffset      4            where the right subtree begins, or 0
//   18  argument count       4            slots of ArgumentExpTokens
//   19  ArgumentsPackOffset  4            where the first argument begins, or 0
//
// so a record is 111 + literal + name + DataSize bytes. A tree is its root's
// record followed by the whole left subtree, the whole right subtree and
// then each argument's subtree in slot order, each laid out the same way;
// the offsets are byte positions from the start of the form. Level, the
// optimizer's estimates, SourceAlias, DataSource, SourceObject,
// InvalidValue, Line, Column, the links other than operands and arguments
// and FunctionDefinition do not travel: a received token has them at their
// initial values.
//
// Kinds travel as TExpTokenType values, except with peers of engine version
// 40500 or below, whose trees use the older numbering (EXTBINARY 12, FIELD
// 4, CONST 5, TUPLE 6, FUNC 10): the sender encodes just before packing and
// the receiver decodes just after unpacking (EncodeExpTokenTypes and
// DecodeExpTokenTypes).
//
// The writer always writes 0 for an absent subtree's offset and refuses a
// tree with an empty argument slot, which the form cannot carry. The reader
// takes its input from the network and trusts none of it: it accepts
// exactly the forms the writer produces, in either numbering, and raises
// VORTAQ_REMOTEINVREQUEST for anything else (see UnpackExpTokenTree), so
// packing what it read gives the same bytes again. Neither walk recurses.
#pragma once

#include <cstdint>
#include <vector>

#include "library/expression/exp_token.h"

namespace vortaq {

// Items of a record and the bytes of its fixed items: 19 counts of 4 bytes
// and 35 bytes of 1-, 2- and 4-byte fields.
inline constexpr std::int32_t kExpTokenPackItems = 19;
inline constexpr std::int32_t kExpTokenPackFixedBytes = 35;
// The size of a record with an empty literal, an empty name and no value.
inline constexpr std::int32_t kMinExpTokenPackSize =
    kExpTokenPackItems * 4 + kExpTokenPackFixedBytes;
static_assert(kMinExpTokenPackSize == 111);

// Peers at this engine version or below use the older kind numbering.
inline constexpr std::int32_t kOldExpTokenTypesVersion = 40500;

// The size of Token's record: 111 + literal + name + DataSize.
std::int64_t GetTotalPackSize(const TExpToken& Token);

// Writes Token's record at DestBufferPos, first growing DestBuffer (never
// shrinking it; new bytes zero) to hold it, and returns the position just
// after it. The record carries Token's pack offsets as they stand.
std::int32_t CopyToBuffer(const TExpToken& Token, std::vector<std::uint8_t>& DestBuffer,
                          std::int32_t DestBufferPos);

// Reads the record at SourceBufferPos of the SourceBufferSize bytes at
// SourceBuffer into Token and returns the position just after it. Token's
// argument list gets the record's number of slots, all empty; its value
// buffer follows the buffer rule for the new DataSize, except that a token
// keeps the buffer it has for a size of 0. Raises VORTAQ_REMOTEINVREQUEST,
// leaving Token partly filled, when the record does not fit the buffer or
// an item is out of bounds (see UnpackExpTokenTree).
std::int32_t CopyFromBuffer(TExpToken& Token, const std::uint8_t* SourceBuffer,
                            std::int32_t SourceBufferSize, std::int32_t SourceBufferPos);

// Writes the whole tree under Tree into Buffer (its old contents dropped)
// and returns the number of bytes, which is Buffer's size; 0 and an empty
// Buffer without storage for no tree. Sets the pack offsets of Tree's
// tokens, 0 for an absent subtree. Raises VORTAQ_REMOTEINVREQUEST,
// leaving Buffer empty, for a tree with an empty argument slot, and
// VORTAQ_OSENOMEM for a form of 2 GB or more.
std::int32_t PackExpTokenTree(TExpToken* Tree, std::vector<std::uint8_t>& Buffer);

// Builds a new tree from the form at the start of the BufferSize bytes at
// Buffer, sets Tree to it (a tree Tree held is not freed) and returns the
// number of bytes read; no bytes (Buffer nullptr or BufferSize 0) give no
// tree and 0. Bytes after the tree are not looked at. Raises VORTAQ_REMOTEINVREQUEST, with
// Tree left empty and nothing leaked, unless:
//   - every item lies within the buffer, every count of a fixed item equals
//     its width, the name is at most 255 characters and the value count
//     equals DataSize (0 or more);
//   - the kind is one of either numbering (0 to 8, 10, 12), the operator
//     below 110, the optimize level below 3 and the flags 0 or 1;
//   - a string (DataType 1) with a value holds its terminating zero;
//   - each offset is 0 when the subtree is absent and the position at which
//     it begins when present, and every argument slot has a subtree (an
//     argument count and no offset, or an offset and no argument, are
//     refused);
//   - a unary node (kind 1) has a left operand and no right one, and a
//     binary node (kind 2) has both;
//   - the tree is at most kMaxExpTokenTreeDepth levels deep.
std::int32_t UnpackExpTokenTree(const std::uint8_t* Buffer, std::int32_t BufferSize,
                                TExpToken*& Tree);

// Renumber the kinds of every node of Tree in place, to the older numbering
// and back; kinds without an older number stay. Nothing for no tree.
void EncodeExpTokenTypes(TExpToken* Tree);
void DecodeExpTokenTypes(TExpToken* Tree);

}  // namespace vortaq
