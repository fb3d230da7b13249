// The vocabulary of expression trees and their node, TExpToken.
//
// Every filter condition, SQL expression and computed column is held as a
// tree of TExpToken nodes: the parser builds it, the verifier types it, the
// evaluator computes it record by record, the optimizer and the SQL engine
// examine it and the packer sends it between client and server. This file
// fixes what all of them share: the token kinds, the 110 operators and
// functions, the parse options, the callback types through which cursors
// and statements serve columns, and the node with its value buffer.
//
// A node owns its value buffer and its argument list, never the nodes it
// links to: the owner of a tree frees it whole with FreeExpTokenTree
// (exp_tree.h). The value buffer keeps a 1024-byte minimum so that
// evaluating a tree record by record does not allocate; it grows for larger
// values and shrinks back only to 1024 (SetValueBufferSize). Invariants:
// DataSize never exceeds the allocated buffer; a string value is
// zero-terminated within DataSize; UpperExpToken links hold only after
// verification. A node holds its value, so one tree is evaluated by one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/short_string.h"
#include "library/text/text_routines.h"  // TOptimizeLevel

namespace vortaq {

class TExpHostObject;
struct TFunctionDefinition;

// A set over the values 0 .. N-1 of a small enumeration (a Pascal set).
template <typename E, std::size_t N>
class TSmallSet {
 public:
  constexpr TSmallSet() = default;
  constexpr TSmallSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }

  constexpr bool Contains(E e) const {
    const std::size_t i = static_cast<std::size_t>(e);
    return i < N && ((FWords[i / 64] >> (i % 64)) & 1u) != 0;
  }
  constexpr TSmallSet& Include(E e) {
    const std::size_t i = static_cast<std::size_t>(e);
    if (i < N) FWords[i / 64] |= std::uint64_t{1} << (i % 64);
    return *this;
  }
  constexpr TSmallSet& Exclude(E e) {
    const std::size_t i = static_cast<std::size_t>(e);
    if (i < N) FWords[i / 64] &= ~(std::uint64_t{1} << (i % 64));
    return *this;
  }
  // Copies with one member added or removed.
  constexpr TSmallSet With(E e) const { return TSmallSet(*this).Include(e); }
  constexpr TSmallSet Without(E e) const { return TSmallSet(*this).Exclude(e); }

  constexpr bool Empty() const {
    for (std::uint64_t w : FWords)
      if (w != 0) return false;
    return true;
  }
  constexpr bool operator==(const TSmallSet&) const = default;

 private:
  std::uint64_t FWords[(N + 63) / 64] = {};
};

// Token kinds (one byte; the values travel in packed trees).
enum TExpTokenType : std::uint8_t {
  etNULL = 0,       // a fresh token
  etUNARY = 1,      // NOT, prefix - and +: LeftExpToken
  etBINARY = 2,     // infix operators: LeftExpToken, RightExpToken
  etCOMPARE = 3,    // kept for the packed numbering; the parser never makes it
  etEXTBINARY = 4,  // LIKE, BETWEEN, IN: ArgumentExpTokens, 0 the tested value
  etFIELD = 5,      // column, "*", sub-select placeholder
  etCONST = 6,      // literal, parameter, NULL
  etTUPLE = 7,      // kept for the packed numbering
  etFUNC = 8,       // function, aggregate, CAST, CASE and its parts
};
inline constexpr std::size_t kExpTokenTypeCount = 9;
using TExpTokenTypeSet = TSmallSet<TExpTokenType, kExpTokenTypeCount>;

// Operators and functions (one byte; the values travel in packed trees).
enum TExpOperator : std::uint8_t {
  eoNOTDEFINED = 0,
  eoISBLANK = 1,
  eoNOTBLANK = 2,
  eoEQ = 3,
  eoNE = 4,
  eoGT = 5,
  eoLT = 6,
  eoGE = 7,
  eoLE = 8,
  eoNOT = 9,
  eoAND = 10,
  eoOR = 11,
  eoTUPLE = 12,
  eoFIELD = 13,
  eoCONST = 14,
  eoMINUS = 15,
  eoPLUS = 16,
  eoADD = 17,
  eoSUB = 18,
  eoMUL = 19,
  eoDIV = 20,
  eoSUM = 21,
  eoRUNSUM = 22,
  eoCOUNT = 23,
  eoMIN = 24,
  eoMAX = 25,
  eoAVG = 26,
  eoSTDDEV = 27,
  eoLIKE = 28,
  eoIN = 29,
  eoSUBIN = 30,
  eoUPPER = 31,
  eoLOWER = 32,
  eoBETWEEN = 33,
  eoNOTBETWEEN = 34,
  eoNOTLIKE = 35,
  eoNOTIN = 36,
  eoNOTSUBIN = 37,
  eoSUBSTRING = 38,
  eoREPLACE = 39,
  eoPOS = 40,
  eoOCCURS = 41,
  eoTRIMLEADING = 42,
  eoTRIMTRAILING = 43,
  eoTRIMBOTH = 44,
  eoLENGTH = 45,
  eoLEFT = 46,
  eoRIGHT = 47,
  eoREPEAT = 48,
  eoCONCAT = 49,
  eoCAST = 50,
  eoEXTRACTYEAR = 51,
  eoEXTRACTMONTH = 52,
  eoEXTRACTWEEK = 53,
  eoEXTRACTDAY = 54,
  eoEXTRACTDAYOFWEEK = 55,
  eoEXTRACTDAYOFYEAR = 56,
  eoEXTRACTHOUR = 57,
  eoEXTRACTMINUTE = 58,
  eoEXTRACTSECOND = 59,
  eoEXTRACTMSECOND = 60,
  eoMSECSYEARS = 61,
  eoMSECSDAYS = 62,
  eoMSECSHOURS = 63,
  eoMSECSMINS = 64,
  eoMSECSSECS = 65,
  eoMSECSMSECS = 66,
  eoIF = 67,
  eoCOALESCE = 68,
  eoIFNULL = 69,
  eoABS = 70,
  eoROUND = 71,
  eoMOD = 72,
  eoACOS = 73,
  eoASIN = 74,
  eoATAN = 75,
  eoATAN2 = 76,
  eoCEILING = 77,
  eoCOS = 78,
  eoCOT = 79,
  eoDEGREES = 80,
  eoEXP = 81,
  eoFLOOR = 82,
  eoLOG = 83,
  eoLOG10 = 84,
  eoPI = 85,
  eoPOWER = 86,
  eoRADIANS = 87,
  eoRAND = 88,
  eoSIGN = 89,
  eoSIN = 90,
  eoSQRT = 91,
  eoTAN = 92,
  eoTRUNCATE = 93,
  eoTEXTSEARCH = 94,
  eoTEXTOCCURS = 95,
  eoLASTAUTOINC = 96,
  eoIDENTCURRENT = 97,
  eoCUSTOMFUNC = 98,
  eoCURDATE = 99,
  eoCURTIME = 100,
  eoCURTIMESTAMP = 101,
  eoCURGUID = 102,
  eoSUBEXISTS = 103,
  eoNOTSUBEXISTS = 104,
  eoNULLIF = 105,
  eoCASE = 106,
  eoCASEOPTION = 107,
  eoCASERESULT = 108,
  eoLIST = 109,
};
inline constexpr std::size_t kExpOperatorCount = 110;

// SUM, RUNSUM, COUNT, MIN, MAX, AVG, STDDEV and LIST.
bool IsAggregateOperator(TExpOperator Operator);

// What one parse may accept (see the grammar in exp_parser.h).
enum TParseModifiers : std::uint8_t {
  pmAllowAggregates = 0,      // the eight aggregate functions
  pmAllowAllFields = 1,       // "*" as a column (top of an expression, COUNT(*))
  pmAllowExtPredicates = 2,   // LIKE, BETWEEN, IN, IS NULL and their NOT forms
  pmAllowParameters = 3,      // "?"
  pmAllowSubSelects = 4,      // IN (SELECT ...)
  pmAllowTableQualifier = 5,  // table.column
};
using TParseOptions = TSmallSet<TParseModifiers, 6>;

// Sets of data type and sub-type numbers (base/data_types.h).
using TDataTypeSet = TSmallSet<std::uint8_t, 256>;
using TSubTypeSet = TSmallSet<std::uint8_t, 256>;

class TExpToken;

// Resolves a column while a tree is verified: finds the column named by the
// token's FieldName (and SourceAlias where the owner has qualifiers), fills
// FieldNumber, DataType, SubType, DataSize, DataDecimals and what the
// owner's evaluation needs (DataSource, SourceAlias), and returns true;
// false for an unknown column.
using pVerifyFieldCallback = bool (*)(std::intptr_t ClientData, TExpToken* FieldToken);

// Serves a column's value while a tree is evaluated: puts the value of the
// column in RecordData into the token in its record form, sets IsNull and,
// for strings and BLOBs, DataSize. The value bytes of a null column read as
// zero. The result is not consulted.
using pEvaluateFieldCallback = bool (*)(std::intptr_t ClientData, const std::uint8_t* RecordData,
                                        TExpToken* FieldToken);

// How an etFIELD token's value is read straight from the record, without
// its field callback (TExpFieldBinding::Form). Each form reads exactly what
// the callbacks of one kind write: the byte before the value bytes is the
// null flag (0 null), the value bytes are Size.
enum TExpFieldForm : std::uint8_t {
  efUnbound = 0,
  // The value bytes as they lie, also when null.
  efValue = 1,
  // The value bytes, zeros when null.
  efValueOrZeros = 2,
  // A text up to its first zero, at most Size characters; the bytes after
  // that zero in the value buffer are the field's own; empty when null.
  efText = 3,
  // A text up to its first zero, at most Size - 1 characters; empty when
  // null.
  efShortText = 4,
};

// Where an etFIELD token's value lies in a record, recorded at preparation
// by whoever knows the field's place there, so that the evaluator reads it
// without a call per field. It stands in for one evaluate callback only:
// the evaluator uses it while that callback is the one evaluating, the
// token's FieldNumber is the bound one and Owner matches, and calls the
// callback otherwise, and wherever the record is not at hand.
struct TExpFieldBinding {
  TExpFieldForm Form = efUnbound;
  std::uint16_t FieldNumber = 0;
  std::int32_t Offset = 0;  // of the null flag; the value bytes follow it
  std::int32_t Size = 0;
  pEvaluateFieldCallback Callback = nullptr;
  // Without Record: the evaluation's ClientData, and the record is its
  // RecordData. With Record: the token's DataSource, and the record is the
  // one Record owns now.
  std::intptr_t Owner = 0;
  const std::unique_ptr<std::uint8_t[]>* Record = nullptr;
};

// The smallest value buffer a token keeps (see SetValueBufferSize).
inline constexpr std::int32_t kMinValueBufferSize = 1024;

// A string longer than this many characters, or any BLOB, is handed to a
// custom function as a reference (see the custom-function argument view).
inline constexpr std::int32_t kFunctionArgMaxInlineText = 512;
// Size of that reference: the 32-bit length, then the 32-bit id under which
// the caller hands the bytes to the function.
inline constexpr std::int32_t kFunctionArgBlobViewSize = 8;

class TExpToken {
 public:
  TExpToken();
  ~TExpToken();

  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  // A thread keeps the memory of a few freed tokens and of their minimum
  // value buffers for its next ones (exp_token_memory.cpp).
  static void* operator new(std::size_t Size);
  static void operator delete(void* Memory, std::size_t Size) noexcept;
  // Blocks (tokens and buffers) kept by this thread, and by all threads.
  static std::size_t KeptMemoryBlocks();
  static std::size_t KeptMemoryBlocksInProcess();

  // --- Properties -----------------------------------------------------------

  // Source text of the token, used in messages and when a tree is written
  // back as text ("=", "NOT BETWEEN", "'abc'", "T.Name", ...).
  std::string TokenLiteral;
  TExpTokenType TokenType = etNULL;
  TExpOperator TokenOperator = eoNOTDEFINED;
  // Set by the filter optimizer.
  TOptimizeLevel OptimizeLevel = olNone;
  std::int32_t OptimizeCount = 0;
  std::int64_t OptimizeCost = 0;
  std::int32_t Level = 0;
  // Column name of an etFIELD token ("*" for all columns) and its table
  // qualifier; short texts, cut at 255 when assigned.
  ShortString<255> FieldName;
  std::uint16_t FieldNumber = 0;
  ShortString<255> SourceAlias;
  // The table, cursor or source table that serves the column or function.
  TExpHostObject* DataSource = nullptr;
  // The parser's object context when the token was made; for a sub-select
  // placeholder, the sub-query.
  TExpHostObject* SourceObject = nullptr;
  bool IsNull = false;
  // A conversion of a constant to a target type failed (preparation).
  bool InvalidValue = false;
  // Where the value a folded constant stands for lies against the value it
  // holds: 1 above, -1 below (clamped, or a fraction cut off), 0 held
  // exactly. Set by folding; evaluation leaves it, so that comparisons with
  // the constant still see it.
  std::int8_t InvalidSide = 0;
  std::int32_t PartialLength = 0;
  bool CaseInsensitive = false;
  // Carried with the token (copied, compared, packed); not set here.
  bool Descending = false;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint8_t DataDecimals = 0;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  TExpToken* UpperExpToken = nullptr;  // parent, set by the verifier
  TExpToken* LeftExpToken = nullptr;
  TExpToken* RightExpToken = nullptr;
  TExpToken* ParamExpToken = nullptr;  // set by the optimizer and join planner
  // Ordered operands of etEXTBINARY and etFUNC tokens; slots may be empty.
  std::vector<TExpToken*> ArgumentExpTokens;
  // Positions of the subtrees in the packed form.
  std::int32_t LeftPackOffset = 0;
  std::int32_t RightPackOffset = 0;
  std::int32_t ExtraPackOffset = 0;  // reserved
  std::int32_t ArgumentsPackOffset = 0;
  // Definition of a custom function, cached on first evaluation.
  const TFunctionDefinition* FunctionDefinition = nullptr;
  // A column's place in the record, where its preparation bound it; the
  // verifier clears it before it resolves the column again.
  TExpFieldBinding FieldBinding;

  // Size of the value in bytes (a string: its length + 1).
  std::int32_t DataSize() const { return FDataSize; }
  // Applies the buffer rule to a size that differs from the current one
  // and stores it; the current size does nothing. A negative size counts
  // as 0.
  void SetDataSize(std::int32_t Value);

  // The value in the record form of its data type; nullptr while the buffer
  // is freed (after SetDataSize(0) or SetValueBufferSize(0)).
  std::uint8_t* Value() { return FValue; }
  const std::uint8_t* Value() const { return FValue; }
  char* ValueText() { return reinterpret_cast<char*>(FValue); }
  const char* ValueText() const { return reinterpret_cast<const char*>(FValue); }
  std::int32_t ValueBufferSize() const { return FValueBufferSize; }

  // The buffer rule, for a requested size n: 0 frees the buffer; 1 .. 1024
  // makes it exactly 1024 bytes (allocated, grown or shrunk); above 1024
  // grows it to n when smaller and never shrinks it. New bytes are zero.
  void SetValueBufferSize(std::int32_t n);

  // --- Arguments ------------------------------------------------------------

  std::size_t ArgumentCount() const { return ArgumentExpTokens.size(); }
  // Argument i, or nullptr when i is not below the count.
  TExpToken* GetArgumentExpToken(std::size_t i) const {
    return i < ArgumentExpTokens.size() ? ArgumentExpTokens[i] : nullptr;
  }
  // Stores Token in slot i, first growing the list to i + 1 slots (new
  // slots empty) when i is not below the count.
  void SetArgumentExpToken(std::size_t i, TExpToken* Token);

  // --- Copy and compare -----------------------------------------------------

  // Takes over everything from Source but Line, Column, ParamExpToken, the
  // pack offsets and FunctionDefinition: texts, kinds, optimizer fields,
  // names, DataSource, SourceObject, FieldBinding, the value buffer (sized
  // by the buffer rule to Source's allocated size and copied whole) with its
  // flags and type, and the links and argument list as the same node
  // references.
  void Copy(const TExpToken& Source);
  // The value buffer as Copy takes it, IsNull, InvalidValue, InvalidSide,
  // DataType, SubType, DataSize and DataDecimals.
  void CopyValue(const TExpToken& Source);
  // Kinds, operator, names (ignoring case), PartialLength, CaseInsensitive,
  // Descending, type, size and decimals equal, and for constants IsNull and
  // the first DataSize value bytes too. Operands, arguments, Level,
  // FieldNumber and the optimizer fields play no part.
  bool Compare(const TExpToken& Other) const;

  // --- Custom-function argument view -----------------------------------------
  // A string of more than 512 characters, or a BLOB, is shown to a custom
  // function as a memo reference of 8 bytes: its 32-bit length
  // (GetFunctionArgBlobLength) and a 32-bit id that the caller gives the
  // bytes for the call, both little-endian. Any other token shows its own
  // type, sub-type, size and value.
  bool IsFunctionArgBlobView() const;
  // The bytes a reference stands for: a text's or memo's characters
  // (DataSize - 1, its zero not counted), all DataSize bytes of another
  // BLOB.
  std::uint32_t GetFunctionArgBlobLength() const;
  std::uint8_t GetFunctionArgDataType() const;
  std::uint8_t GetFunctionArgSubType() const;
  std::int32_t GetFunctionArgDataSize() const;
  // Writes GetFunctionArgDataSize() bytes at Dest. BlobId is the id of the
  // reference form and is ignored for the others.
  void CopyFunctionArgValue(std::uint8_t* Dest, std::uint32_t BlobId) const;

 private:
  // A value buffer of Size bytes, its contents unset; and its freeing.
  static std::uint8_t* NewValueBuffer(std::int32_t Size);
  static void FreeValueBuffer(std::uint8_t* Buffer, std::int32_t Size) noexcept;

  std::uint8_t* FValue = nullptr;
  std::int32_t FValueBufferSize = 0;
  std::int32_t FDataSize = 0;
};

// --- Ownership of trees -----------------------------------------------------

// The deepest tree the engine accepts: the parser and the packed-tree reader
// refuse deeper ones, so the recursive walks of the verifier, evaluator and
// tree routines stay within a thread's stack.
inline constexpr int kMaxExpTokenTreeDepth = 1000;

// Frees the tree under Tree whole, operands and arguments first, and sets
// Tree to nullptr; nullptr is left alone. Works without recursion, so a
// tree of any depth is freed.
void FreeExpTokenTree(TExpToken*& Tree);

// A new tree equal to Source: each node a new token with Copy applied, its
// operands and arguments replaced by deep copies (an empty argument slot
// stays empty). The copies' UpperExpToken still name Source's nodes until
// the copy is verified; Line and Column are 0. nullptr for nullptr. Works
// without recursion.
TExpToken* CopyExpTokenTree(const TExpToken* Source);
// The same, each copy keeping the Line and Column of its original, so that
// an error found in the copy points into the text it came from.
TExpToken* CopyExpTokenTreeWithPositions(const TExpToken* Source);

// Owner of a whole tree, freed with FreeExpTokenTree.
struct TExpTokenTreeDeleter {
  void operator()(TExpToken* Tree) const { FreeExpTokenTree(Tree); }
};
using TExpTokenTreePtr = std::unique_ptr<TExpToken, TExpTokenTreeDeleter>;

// An etFUNC token with eoUPPER or eoLOWER.
bool IsCaseFunctionToken(const TExpToken* Token);
// The same with exactly one argument, an etFIELD token.
bool IsCaseFunctionOfField(const TExpToken* Token);
// An etFUNC token with eoTEXTSEARCH.
bool IsTextSearchToken(const TExpToken* Token);

}  // namespace vortaq
