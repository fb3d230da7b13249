// The SQL test bench: a database view that records what statements ask of
// it, and a one-call parse of a statement text into its canonical dump or
// its error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/statements/statement_directory.h"

namespace vortaq::testing {

class TFakeDirectory : public TStatementDirectory {
 public:
  void AddQueryStatement(TQueryStatement* Statement) override;
  void RemoveQueryStatement(TQueryStatement* Statement) noexcept override;
  std::string ProperDataDirectoryName() const override { return ProperName; }
  std::string DirectoryName() const override { return Name; }
  std::string DirectoryPath() const override { return Path; }
  bool InMemory() const override { return Memory; }
  bool IsRemote() const override { return Remote; }
  bool IsServerSession() const override { return Server; }
  // Records the right; raises 10498 for the refused one.
  void CheckRights(TDatabaseRight Right) override;

  std::string ProperName = "c:\\data";
  std::string Name = "Data";
  std::string Path = "c:\\data\\";
  bool Memory = false;
  bool Remote = false;
  bool Server = false;
  std::optional<TDatabaseRight> Refused;
  std::vector<TQueryStatement*> Statements;
  std::vector<TDatabaseRight> CheckedRights;
};

// Makes the engine object list its locales (once), so that LOCALE names
// parse.
void EnsureEngineLocales();

// What preparing a text gave: the dump of the statement, or the error.
struct TParseOutcome {
  bool Parsed = false;
  std::string Dump;  // DumpStatement when parsed
  std::uint16_t ErrorCode = 0;
  std::string ErrorText;     // what() of the engine error
  std::string ErrorMessage;  // the message placed into the code's text
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

// Prepares Text in a fresh handle of a fake directory.
TParseOutcome ParseSql(std::string_view Text, std::int32_t LineOffset = 1,
                       std::int32_t ColumnOffset = 1);

// Whether Line and Column (counted from line 1, column 1) name a place in
// Text or just after its end: lines end at CR LF, CR or LF, and a place may
// stand one column after a line's last character. Text counts up to its
// first NUL byte, as the scanner reads it.
bool PositionInsideText(std::string_view Text, std::int32_t Line, std::int32_t Column);

// The outcome as the golden table writes it: the dump, or "error: " and
// the error's text.
std::string OutcomeText(const TParseOutcome& Outcome);

}  // namespace vortaq::testing
