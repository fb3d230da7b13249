// The statement and parameter scanner.
#include "components/params/sql_scanner.h"

#include <cstddef>

namespace vortaq::components {
namespace {

// The characters of a parameter name without quotes or brackets, judged by
// their byte.
bool IsNameChar(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
         C == '_' || C == '!' || C == '$' || C == '@' || (C >= 128 && C <= 254);
}

// The bytes that start something the scanner must look at: quotes,
// brackets, parameters, the end of a statement, comments and line breaks.
// A run of any other bytes is copied as it stands.
struct TPlainBytes {
  bool Plain[256];
  constexpr TPlainBytes() : Plain() {
    for (int c = 0; c < 256; ++c) Plain[c] = true;
    for (const char c : {'\'', '"', '[', ':', ';', '-', '/', '\r', '\n'})
      Plain[static_cast<unsigned char>(c)] = false;
  }
};
constexpr TPlainBytes kPlain;

// One pass over the script. Every character the output keeps goes through
// Copy or CopyPlainRun; only Copy meets line breaks, so it is the one place
// lines are counted.
class Scanner {
 public:
  Scanner(std::string_view SQL, const TSQLScanPosition& Pos, bool CollectNames,
          TScannedStatement& Out)
      : FSQL(SQL), FPos(static_cast<std::size_t>(Pos.Position - 1)), FLine(Pos.Line),
        FCollect(CollectNames), FOut(Out) {
    // The line began Column - 1 characters before the position.
    FLineStart = static_cast<std::ptrdiff_t>(FPos) - (Pos.Column - 1);
  }

  void Run() {
    while (More()) {
      SkipBlanksAndComments();
      if (!More()) break;
      const char c = Peek();
      if (c == '\'' || c == '"') {
        Quoted(c);
      } else if (c == '[') {
        Bracketed();
      } else if (c == ':') {
        Parameter();
      } else if (c == ';') {
        Copy();
        SkipBlanksAndComments();
        break;
      } else if (kPlain.Plain[static_cast<unsigned char>(c)]) {
        CopyPlainRun();
      } else {
        Copy();
      }
    }
  }

  void Finish(TSQLScanPosition& Pos) const {
    Pos.Position = static_cast<std::int32_t>(FPos + 1);
    Pos.Line = FLine;
    Pos.Column = static_cast<std::int32_t>(static_cast<std::ptrdiff_t>(FPos) - FLineStart + 1);
  }

 private:
  bool More() const { return FPos < FSQL.size(); }
  char Peek(std::size_t Ahead = 0) const {
    return FPos + Ahead < FSQL.size() ? FSQL[FPos + Ahead] : '\0';
  }

  // Moves one character on, counting a line break; CR LF is one break.
  void Step(bool Keep) {
    const char c = FSQL[FPos++];
    if (Keep) FOut.Text.push_back(c);
    if (c == '\n' || c == '\r') {
      if (c == '\r' && More() && Peek() == '\n') {
        ++FPos;
        if (Keep) FOut.Text.push_back('\n');
      }
      ++FLine;
      FLineStart = static_cast<std::ptrdiff_t>(FPos);
    }
  }
  void Copy() { Step(true); }
  // The plain bytes from here on, at least one; none of them ends a line.
  void CopyPlainRun() {
    std::size_t end = FPos + 1;
    while (end < FSQL.size() && kPlain.Plain[static_cast<unsigned char>(FSQL[end])]) ++end;
    FOut.Text.append(FSQL.data() + FPos, end - FPos);
    FPos = end;
  }

  void SkipBlanksAndComments() {
    while (More()) {
      const auto c = static_cast<unsigned char>(Peek());
      if (c < 33) {
        Copy();
      } else if (c == '-' && Peek(1) == '-') {
        while (More() && Peek() != '\r' && Peek() != '\n') Copy();
      } else if (c == '/' && Peek(1) == '*') {
        Copy();
        Copy();
        while (More() && !(Peek() == '*' && Peek(1) == '/')) Copy();
        if (More()) {
          Copy();
          Copy();
        }
      } else {
        return;
      }
    }
  }

  // Through the closing quote; a doubled quote stays inside.
  void Quoted(char Quote) {
    Copy();
    while (More()) {
      if (Peek() == Quote) {
        Copy();
        if (Peek() != Quote || !More()) return;
      }
      Copy();
    }
  }

  void Bracketed() {
    while (More()) {
      const char c = Peek();
      Copy();
      if (c == ']') return;
    }
  }

  void Parameter() {
    Step(false);  // the colon
    std::string name;
    if (More() && Peek() == '"') {
      Step(false);
      while (More()) {
        if (Peek() == '"') {
          Step(false);
          if (!More() || Peek() != '"') break;
        }
        name.push_back(Peek());
        Step(false);
      }
    } else if (More() && Peek() == '[') {
      Step(false);
      while (More() && Peek() != ']') {
        name.push_back(Peek());
        Step(false);
      }
      if (More()) Step(false);
    } else {
      while (More() && IsNameChar(static_cast<unsigned char>(Peek()))) {
        name.push_back(Peek());
        Step(false);
      }
    }
    FOut.Text.push_back('?');
    if (FCollect && !name.empty()) FOut.ParamNames.push_back(std::move(name));
  }

  std::string_view FSQL;
  std::size_t FPos;
  std::int32_t FLine;
  std::ptrdiff_t FLineStart;
  bool FCollect;
  TScannedStatement& FOut;
};

}  // namespace

TScannedStatement ScanStatement(std::string_view SQL, TSQLScanPosition& Pos, bool CollectNames) {
  TScannedStatement out;
  ScanStatement(SQL, Pos, out, CollectNames);
  return out;
}

void ScanStatement(std::string_view SQL, TSQLScanPosition& Pos, TScannedStatement& Out,
                   bool CollectNames) {
  Out.Text.clear();
  Out.ParamNames.clear();
  Out.StartLine = Pos.Line;
  Out.StartColumn = Pos.Column;
  if (Pos.Position < 1) Pos.Position = 1;
  if (static_cast<std::size_t>(Pos.Position - 1) >= SQL.size()) return;
  Scanner scanner(SQL, Pos, CollectNames, Out);
  scanner.Run();
  scanner.Finish(Pos);
}

}  // namespace vortaq::components
