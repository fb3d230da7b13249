// A statement's shape: its text with every literal taken out, so that the
// statements of a script that differ only in their literal values share
// one key, and the literals themselves, in the order of the text.
//
// A prepared INSERT, UPDATE or DELETE over one table whose literals are
// each one constant of the trees that its execution reads, untouched by
// preparation, may run another text of the same shape: the new literals
// are put into those constants (TQueryStatement::BindShape and
// SetShapeLiterals), with the type each has as the parser makes it (a
// number the verifier read exactly as a BCD, as that BCD). The key holds
// every other token as written and each literal's kind, type and size (a
// float's also how it reads as currency), so the verifier would type the
// other text's trees the same way;
// execution reads the constants afresh each time, as it reads parameters.
//
// TShapedStatements keeps such handles, one per key, for the length of one
// script; keeping one keeps its cursors open. Whoever keeps them lets them
// all go before anything that a kept cursor could stand in the way of or
// miss: another kind of statement, an error, the end of the script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vortaq {

class TQueryStatement;
class TExpToken;
class TUpdateValue;

// One literal as written: its token kind (as the scanner gives it), its
// value text (TokenAsString), its raw text, and where it stands. A number
// also keeps the constant the parser makes of it (type, size and bytes;
// StoredSize -1 when not kept).
struct TShapeLiteral {
  char Kind = 0;
  std::string Value;
  std::string Raw;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  std::uint8_t StoredType = 0;
  std::int32_t StoredSize = -1;
  std::uint8_t Stored[8] = {};
};

struct TStatementShape {
  std::string Key;
  std::vector<TShapeLiteral> Literals;
};

// A constant of a prepared statement that a literal of its text made: the
// sign over it and the value whose whole text it is, where there are such.
struct TShapeConstant {
  TExpToken* Token = nullptr;
  TExpToken* Sign = nullptr;
  TUpdateValue* Value = nullptr;
};

// Reads Text as the statement parser's scanner would, from the same line
// and column offsets. False, leaving Shape unspecified, when the text is
// no INSERT, UPDATE or DELETE, holds a parameter, or does not scan or
// hold a literal the parser would refuse (its parse then raises the error).
bool ReadStatementShape(std::string_view Text, std::int32_t LineOffset, std::int32_t ColumnOffset,
                        TStatementShape& Shape);

// Prepared handles by shape key; a handle is taken out while it runs.
class TShapedStatements {
 public:
  TShapedStatements();
  ~TShapedStatements();
  TShapedStatements(const TShapedStatements&) = delete;
  TShapedStatements& operator=(const TShapedStatements&) = delete;

  // The handle kept for Key, taken out; nullptr when none.
  std::unique_ptr<TQueryStatement> Take(const std::string& Key);
  // Keeps Statement under Key; the oldest goes when too many are kept.
  void Keep(const std::string& Key, std::unique_ptr<TQueryStatement> Statement);
  // Frees every kept handle (and so closes their cursors).
  void Clear() noexcept;
  bool Empty() const;

 private:
  struct TEntry;
  std::vector<TEntry> FEntries;
};

}  // namespace vortaq
