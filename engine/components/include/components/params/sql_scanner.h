// The statement and parameter scanner of SQL scripts: reads one statement
// of a script (8-bit text in the engine's code page) from a position,
// replacing every parameter (":" and a name) by the engine's "?".
//
// What the scanner keeps unchanged: text in single or double quotes (a
// doubled quote stays inside), names in square brackets, "--" comments (to
// the end of the line) and "/* */" comments. A ";" outside them ends the
// statement; the blanks and comments after it belong to the statement, so
// the next one starts at its first word.
//
// A parameter's name is a double-quoted name (a doubled double quote is
// one), a bracketed name, or the longest run of letters, digits, "_", "!",
// "$", "@" and characters 128 to 254. A ":" without a name still becomes
// "?" but names no parameter.
//
// Lines: CR, LF and CR LF each count one line wherever they stand, inside
// quotes, names and comments too, so that the line and column at which a
// statement begins are its true place in the script (the engine reports
// errors there). Positions, lines and columns count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortaq::components {

// Where the scan stands in the script.
struct TSQLScanPosition {
  std::int32_t Position = 1;  // the next character, from 1
  std::int32_t Line = 1;
  std::int32_t Column = 1;
};

// One statement read from a script.
struct TScannedStatement {
  std::string Text;  // with "?" for each parameter
  // The parameters in the order of the text, duplicates included (engine
  // text); filled only when asked.
  std::vector<std::string> ParamNames;
  std::int32_t StartLine = 1;
  std::int32_t StartColumn = 1;
};

// Reads the statement that begins at Pos and moves Pos past it (and past
// the blanks and comments after its ";"). At the end of the script it
// gives an empty text and leaves Pos where it is.
TScannedStatement ScanStatement(std::string_view SQL, TSQLScanPosition& Pos,
                                bool CollectNames = true);
// The same into Out, whose text keeps its room from one statement to the
// next.
void ScanStatement(std::string_view SQL, TSQLScanPosition& Pos, TScannedStatement& Out,
                   bool CollectNames = true);

}  // namespace vortaq::components
