// Statements made from the SQL grammar, steered by a stream of choices.
#include "sql_generator.h"

#include <iterator>
#include <string_view>
#include <vector>

namespace vortaq {

namespace {

using TTokens = std::vector<std::string>;

constexpr int kMaxDepth = 4;

const char* const kTables[] = {
    "t", "u", "orders", "[my table]", "\"c:\\data\\items.dat\"", "\"Memory\\scratch\""};
const char* const kColumns[] = {"a",        "b", "c", "k", "t.a", "u.b", "x.k", "[first name]",
                                "\"Total\""};
const char* const kConstants[] = {"1",    "42",           "0",   "1.5", "'text'",     "''", "NULL",
                                  "TRUE", "'2024-01-02'", "#65", "1e3", "99999999999"};
const char* const kCompare[] = {"=", "<>", "<", ">", "<=", ">="};
const char* const kArithmetic[] = {"+", "-", "*", "/", "||", "MOD"};
const char* const kFunctions[] = {"UPPER", "LOWER", "TRIM", "ABS", "LENGTH", "ROUND"};
const char* const kAggregates[] = {"SUM", "MIN", "MAX", "AVG", "STDDEV", "RUNSUM", "COUNT"};
const char* const kTypes[] = {"INTEGER",  "VARCHAR(20)", "CHAR(5)", "DECIMAL(10,2)", "MEMO",
                              "BLOB",     "DATE",        "TIME",    "TIMESTAMP",     "BOOLEAN",
                              "FLOAT",    "AUTOINC",     "GUID",    "BYTES(8)",      "SMALLINT",
                              "LARGEINT", "VARCHAR(0)",  "MONEY",   "WORD",          "GRAPHIC"};
// Words spliced in by the mutations.
const char* const kWords[] = {
    "SELECT", "FROM", "WHERE", "GROUP",   "BY",        "ORDER", "HAVING", "UNION", "ALL",
    "JOIN",   "ON",   "LEFT",  "RIGHT",   "FULL",      "INTO",  "VALUES", "SET",   "TABLE",
    "INDEX",  "AS",   "(",     ")",       ",",         "?",     "*",      ";",     "\\",
    ".",      "'",    "NOT",   "NULL",    "PRIMARY",   "KEY",   "COMMIT", "TOP",   "@",
    "LOCALE", "CODE", "TEXT",  "DEFAULT", "EXCLUSIVE", "IF",    "EXISTS", "=",     "CASE"};

template <std::size_t N>
const char* Pick(TChoiceSource& C, const char* const (&Items)[N]) {
  return Items[C.Below(N)];
}

class TGenerator {
 public:
  explicit TGenerator(TChoiceSource& Choices) : C(Choices) {}

  std::string Statement() {
    TTokens t;
    switch (C.Below(12)) {
      case 0:
      case 1:
      case 2:
        Select(t, 0, true);
        break;
      case 3:
        Insert(t);
        break;
      case 4:
        Update(t);
        break;
      case 5:
        Delete(t);
        break;
      case 6:
        CreateTable(t);
        break;
      case 7:
        CreateIndex(t);
        break;
      case 8:
        AlterTable(t);
        break;
      case 9:
        TableStatement(t);
        break;
      case 10:
        Transaction(t);
        break;
      default:
        Select(t, 0, true);
        Append(t, {"UNION", "SELECT", "*", "FROM", "t"});
        break;
    }
    if (C.Chance(4)) t.push_back(";");
    if (C.Chance(3)) Mutate(t);
    return Join(t);
  }

 private:
  static void Append(TTokens& t, std::initializer_list<const char*> Words) {
    t.insert(t.end(), Words.begin(), Words.end());
  }
  bool Deep(int Depth) const { return Depth >= kMaxDepth; }
  // One time in OneIn: a comma, and another item follows.
  bool More(TTokens& t, std::uint32_t OneIn) {
    if (!C.Chance(OneIn)) return false;
    t.push_back(",");
    return true;
  }

  // --- Expressions ---------------------------------------------------------------

  struct TAllow {
    bool Aggregates = false;
    bool Parameters = false;
    bool SubSelects = false;
  };

  void Expression(TTokens& t, int Depth, TAllow Allow) {
    switch (Deep(Depth) ? C.Below(2) : C.Below(9)) {
      case 0:
        t.push_back(Pick(C, kColumns));
        break;
      case 1:
        t.push_back(Allow.Parameters && C.Chance(3) ? "?" : Pick(C, kConstants));
        break;
      case 2:
      case 3:
        Expression(t, Depth + 1, Allow);
        t.push_back(Pick(C, kArithmetic));
        Expression(t, Depth + 1, Allow);
        break;
      case 4:
        t.push_back(Pick(C, kFunctions));
        t.push_back("(");
        Expression(t, Depth + 1, Allow);
        t.push_back(")");
        break;
      case 5:
        if (Allow.Aggregates) {
          Aggregate(t, Depth, Allow);
        } else {
          t.push_back(Pick(C, kColumns));
        }
        break;
      case 6:
        t.push_back("(");
        Expression(t, Depth + 1, Allow);
        t.push_back(")");
        break;
      case 7:
        Append(t, {"CASE", "WHEN"});
        Condition(t, Depth + 1, Allow);
        t.push_back("THEN");
        Expression(t, Depth + 1, Allow);
        if (C.Chance(2)) {
          t.push_back("ELSE");
          Expression(t, Depth + 1, Allow);
        }
        t.push_back("END");
        break;
      default:
        Append(t, {"CAST", "("});
        Expression(t, Depth + 1, Allow);
        t.push_back("AS");
        t.push_back(Pick(C, kTypes));
        t.push_back(")");
        break;
    }
  }

  void Aggregate(TTokens& t, int Depth, TAllow Allow) {
    const bool list = C.Chance(6);
    const char* name = list ? "LIST" : Pick(C, kAggregates);
    t.push_back(name);
    t.push_back("(");
    if (std::string_view(name) == "COUNT" && C.Chance(2)) {
      t.push_back("*");
    } else {
      // Mostly plain arguments; sometimes a nested aggregate, which is refused.
      Expression(t, Depth + 1, TAllow{C.Chance(8), Allow.Parameters, false});
    }
    if (list && C.Chance(2)) {
      t.push_back(",");
      t.push_back(C.Chance(4) ? "b" : "'; '");
    }
    t.push_back(")");
  }

  void Condition(TTokens& t, int Depth, TAllow Allow) {
    switch (Deep(Depth) ? 0 : C.Below(9)) {
      case 0:
        Expression(t, Depth + 1, Allow);
        t.push_back(Pick(C, kCompare));
        Expression(t, Depth + 1, Allow);
        break;
      case 1:
      case 2:
        Condition(t, Depth + 1, Allow);
        t.push_back(C.Chance(2) ? "AND" : "OR");
        Condition(t, Depth + 1, Allow);
        break;
      case 3:
        t.push_back("NOT");
        Condition(t, Depth + 1, Allow);
        break;
      case 4:
        Expression(t, Depth + 1, Allow);
        if (C.Chance(2)) t.push_back("NOT");
        Append(t, {"IN", "("});
        if (Allow.SubSelects && C.Chance(2)) {
          Select(t, Depth + 1, false);
        } else {
          Expression(t, Depth + 1, Allow);
          while (C.Chance(2)) {
            t.push_back(",");
            Expression(t, Depth + 1, Allow);
          }
        }
        t.push_back(")");
        break;
      case 5:
        Expression(t, Depth + 1, Allow);
        t.push_back("BETWEEN");
        Expression(t, Depth + 1, Allow);
        t.push_back("AND");
        Expression(t, Depth + 1, Allow);
        break;
      case 6:
        Expression(t, Depth + 1, Allow);
        if (C.Chance(3)) t.push_back("NOT");
        t.push_back("LIKE");
        t.push_back(Allow.Parameters && C.Chance(2) ? "?" : "'a%'");
        break;
      case 7:
        Expression(t, Depth + 1, Allow);
        t.push_back("IS");
        if (C.Chance(2)) t.push_back("NOT");
        t.push_back("NULL");
        break;
      default:
        t.push_back("(");
        Condition(t, Depth + 1, Allow);
        t.push_back(")");
        break;
    }
  }

  // --- Tables --------------------------------------------------------------------

  void TableName(TTokens& t) {
    if (C.Chance(6)) Append(t, {"db", "\\"});
    t.push_back(Pick(C, kTables));
  }

  void Alias(TTokens& t) {
    if (C.Chance(2)) return;
    if (C.Chance(2)) t.push_back("AS");
    // Mostly new names; now and then one used before, which is refused.
    t.push_back(C.Chance(6) ? "x" : "a" + std::to_string(++FAliases));
  }

  void Reference(TTokens& t, int Depth, bool Joins) {
    std::size_t open = C.Chance(5) ? 1 + C.Below(2) : 0;
    for (std::size_t i = 0; i < open; ++i) t.push_back("(");
    TableName(t);
    Alias(t);
    if (C.Chance(8)) t.push_back("EXCLUSIVE");
    while (Joins && !Deep(Depth) && C.Chance(3)) {
      static const char* const kJoins[] = {
          "JOIN",       "INNER JOIN",       "LEFT JOIN", "LEFT OUTER JOIN",
          "RIGHT JOIN", "RIGHT OUTER JOIN", "FULL JOIN"};
      t.push_back(Pick(C, kJoins));
      TableName(t);
      Alias(t);
      t.push_back("ON");
      Condition(t, Depth + 1, TAllow{false, true, false});
      if (open > 0 && C.Chance(2)) {
        t.push_back(")");
        --open;
      }
    }
    for (; open > 0; --open) t.push_back(")");
  }

  void References(TTokens& t, int Depth) {
    Reference(t, Depth, true);
    while (C.Chance(4)) {
      t.push_back(",");
      Reference(t, Depth, true);
    }
  }

  // --- Statements ----------------------------------------------------------------

  void Select(TTokens& t, int Depth, bool Root) {
    const bool parenthesised = C.Chance(8);
    if (parenthesised) t.push_back("(");
    t.push_back("SELECT");
    if (C.Chance(5)) t.push_back(C.Chance(2) ? "DISTINCT" : "ALL");
    if (C.Chance(20)) {
      Append(t, {"@", "@", "IDENTITY"});
    } else {
      const TAllow items{true, C.Chance(10), false};
      do {
        if (C.Chance(6)) {
          t.push_back("*");
        } else {
          Expression(t, Depth + 1, items);
        }
        if (C.Chance(3)) {
          if (C.Chance(2)) t.push_back("AS");
          t.push_back("r" + std::to_string(C.Below(4)));
        }
      } while (More(t, 3));
      if (Root && C.Chance(10)) Append(t, {"INTO", "result"});
      t.push_back("FROM");
      References(t, Depth);
      if (C.Chance(2)) {
        t.push_back("WHERE");
        Condition(t, Depth + 1, TAllow{false, true, true});
      }
      if (C.Chance(4)) {
        Append(t, {"GROUP", "BY"});
        t.push_back(C.Chance(3) ? "1" : Pick(C, kColumns));
        if (C.Chance(3)) Append(t, {",", "b"});
        if (C.Chance(2)) {
          t.push_back("HAVING");
          Condition(t, Depth + 1, TAllow{true, false, false});
        }
      }
    }
    OrderAndOptions(t);
    if (parenthesised) t.push_back(")");
    while (!Deep(Depth) && C.Chance(5)) {
      static const char* const kSets[] = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT ALL",
                                          "UNION DISTINCT"};
      t.push_back(Pick(C, kSets));
      Select(t, Depth + 1, false);
    }
  }

  void OrderAndOptions(TTokens& t) {
    if (C.Chance(3)) {
      Append(t, {"ORDER", "BY"});
      do {
        t.push_back(C.Chance(3) ? std::to_string(1 + C.Below(3)) : Pick(C, kColumns));
        if (C.Chance(3)) t.push_back(C.Chance(2) ? "DESC" : "ASCENDING");
      } while (More(t, 3));
      if (C.Chance(5)) t.push_back("NOCASE");
    }
    if (C.Chance(5)) Append(t, {"TOP", C.Chance(4) ? "0" : "10"});
    if (C.Chance(10)) Append(t, {"LOCALE", "CODE", C.Chance(2) ? "1046" : "7"});
    if (C.Chance(12)) Append(t, {"ENCRYPTED", "WITH", "'pw'"});
    if (C.Chance(8)) t.push_back("NOJOINOPTIMIZE");
    if (C.Chance(8)) t.push_back("JOINOPTIMIZECOSTS");
  }

  void CommitOptions(TTokens& t) {
    if (!C.Chance(4)) return;
    t.push_back("COMMIT");
    if (C.Chance(2)) Append(t, {"INTERVAL", C.Chance(5) ? "0" : "100"});
    if (C.Chance(2)) t.push_back("FLUSH");
  }

  void Insert(TTokens& t) {
    Append(t, {"INSERT", "INTO"});
    TableName(t);
    Alias(t);
    if (C.Chance(3)) {
      t.push_back("(");
      t.push_back(Pick(C, kColumns));
      while (C.Chance(2)) {
        t.push_back(",");
        t.push_back(Pick(C, kColumns));
      }
      t.push_back(")");
    }
    if (C.Chance(2)) {
      Append(t, {"VALUES", "("});
      do {
        Expression(t, 1, TAllow{false, true, false});
      } while (More(t, 2));
      t.push_back(")");
    } else if (C.Chance(4)) {
      t.push_back("(");
      Select(t, 1, false);
      t.push_back(")");
    } else {
      Select(t, 1, false);
    }
    CommitOptions(t);
  }

  void Update(TTokens& t) {
    t.push_back("UPDATE");
    t.push_back("t");
    Alias(t);
    t.push_back("SET");
    do {
      t.push_back(Pick(C, kColumns));
      t.push_back("=");
      Expression(t, 1, TAllow{false, true, false});
    } while (More(t, 3));
    if (C.Chance(4)) {
      Append(t, {"FROM", C.Chance(5) ? "u" : "t"});
      if (C.Chance(2)) {
        Append(t, {"JOIN", "u", "ON", "t.k", "=", "u.k"});
      } else if (C.Chance(2)) {
        t.push_back(",");
        Reference(t, 1, true);
      }
    }
    if (C.Chance(2)) {
      t.push_back("WHERE");
      Condition(t, 1, TAllow{false, true, true});
    }
    CommitOptions(t);
    if (C.Chance(6)) t.push_back("NOJOINOPTIMIZE");
  }

  void Delete(TTokens& t) {
    Append(t, {"DELETE", "FROM"});
    References(t, 1);
    if (C.Chance(2)) {
      t.push_back("WHERE");
      Condition(t, 1, TAllow{false, true, true});
    }
    CommitOptions(t);
    if (C.Chance(6)) t.push_back("JOINOPTIMIZECOSTS");
  }

  void ColumnOptions(TTokens& t) {
    if (C.Chance(5)) Append(t, {"DESCRIPTION", "'about'"});
    if (C.Chance(4)) {
      if (C.Chance(2)) {
        Append(t, {"NOT", "NULL"});
      } else {
        t.push_back("NULLABLE");
      }
    }
    if (C.Chance(6)) {
      if (C.Chance(2)) {
        Append(t, {"PRIMARY", "KEY"});
      } else {
        t.push_back("UNIQUE");
      }
    }
    static const char* const kValues[] = {"0",  "'x'",  "CURRENT_DATE", "TRUE",
                                          "-5", "+1.5", "CURRENT_GUID", "unknown"};
    if (C.Chance(4)) Append(t, {"DEFAULT", Pick(C, kValues)});
    if (C.Chance(6)) Append(t, {C.Chance(2) ? "MIN" : "MINIMUM", Pick(C, kValues)});
    if (C.Chance(6)) Append(t, {C.Chance(2) ? "MAX" : "MAXIMUM", Pick(C, kValues)});
    if (C.Chance(6)) Append(t, {"CHARCASE", C.Chance(2) ? "UPPER" : "NOCHANGE"});
    if (C.Chance(6)) Append(t, {"COMPRESS", C.Chance(4) ? "300" : "6"});
  }

  void IndexColumns(TTokens& t) {
    t.push_back("(");
    do {
      t.push_back(Pick(C, kColumns));
      if (C.Chance(3)) t.push_back(C.Chance(2) ? "DESC" : "ASC");
    } while (More(t, 3));
    t.push_back(")");
    if (C.Chance(3)) Append(t, {"COMPRESS", C.Chance(2) ? "FULL" : "DUPBYTE"});
    if (C.Chance(4)) t.push_back("NOKEYSTATS");
  }

  void Constraint(TTokens& t) {
    if (C.Chance(2)) Append(t, {"CONSTRAINT", "pk"});
    if (C.Chance(3)) t.push_back("UNIQUE");
    if (C.Chance(3)) t.push_back("NOCASE");
    Append(t, {"PRIMARY", "KEY"});
    IndexColumns(t);
  }

  void TableOptions(TTokens& t, bool Alter) {
    if (C.Chance(5)) {
      Append(t, {"TEXT", "INDEX", "(", "a", ")"});
      if (C.Chance(2)) Append(t, {"STOP", "WORDS", "'a the'", "||", "' of'"});
      if (C.Chance(3)) Append(t, {"SPACE", "CHARS", "' .'"});
      if (C.Chance(3)) Append(t, {"INCLUDE", "CHARS", C.Chance(4) ? "a" : "'xyz'"});
    }
    if (C.Chance(5)) Append(t, {"DESCRIPTION", "'a table'"});
    if (C.Chance(6)) Append(t, {"INDEX", "PAGE", "SIZE", "8192"});
    if (C.Chance(6)) Append(t, {"BLOB", "BLOCK", "SIZE", "1024"});
    if (C.Chance(8)) Append(t, {"LOCALE", "\"ANSI Standard\""});
    if (C.Chance(8)) Append(t, {"ENCRYPTED", "WITH", "'pw'"});
    if (C.Chance(6)) Append(t, {"USER", C.Chance(2) ? "MAJOR" : "MINOR", "VERSION", "2"});
    if (C.Chance(8)) Append(t, {"LAST", "AUTOINC", "100"});
    if (Alter && C.Chance(4)) t.push_back("NOBACKUP");
  }

  void CreateTable(TTokens& t) {
    Append(t, {"CREATE", "TABLE"});
    if (C.Chance(4)) Append(t, {"IF", "NOT", "EXISTS"});
    TableName(t);
    t.push_back("(");
    do {
      t.push_back(Pick(C, kColumns));
      t.push_back(Pick(C, kTypes));
      ColumnOptions(t);
    } while (More(t, 2));
    if (C.Chance(3)) {
      t.push_back(",");
      Constraint(t);
    }
    TableOptions(t, false);
    t.push_back(")");
  }

  void CreateIndex(TTokens& t) {
    t.push_back("CREATE");
    if (C.Chance(3)) t.push_back("UNIQUE");
    if (C.Chance(3)) t.push_back("NOCASE");
    t.push_back("INDEX");
    if (C.Chance(4)) Append(t, {"IF", "NOT", "EXISTS"});
    Append(t, {"i", "ON"});
    TableName(t);
    IndexColumns(t);
  }

  void AlterTable(TTokens& t) {
    Append(t, {"ALTER", "TABLE"});
    if (C.Chance(4)) Append(t, {"IF", "EXISTS"});
    TableName(t);
    while (C.Chance(2)) {
      switch (C.Below(4)) {
        case 0:
          t.push_back("ADD");
          if (C.Chance(2)) t.push_back("COLUMN");
          t.push_back(Pick(C, kColumns));
          t.push_back(Pick(C, kTypes));
          if (C.Chance(3)) Append(t, {"AT", "1"});
          ColumnOptions(t);
          break;
        case 1:
          t.push_back("REDEFINE");
          t.push_back(Pick(C, kColumns));
          if (C.Chance(2)) t.push_back("renamed");
          if (C.Chance(2)) t.push_back(Pick(C, kTypes));
          if (C.Chance(3)) Append(t, {"AT", "2"});
          ColumnOptions(t);
          break;
        case 2:
          t.push_back("DROP");
          if (C.Chance(2)) {
            Append(t, {"PRIMARY", "KEY"});
          } else {
            if (C.Chance(2)) Append(t, {"IF", "EXISTS"});
            t.push_back(Pick(C, kColumns));
          }
          break;
        default:
          t.push_back(C.Chance(2) ? "ADD" : "REDEFINE");
          Constraint(t);
          break;
      }
      if (C.Chance(2)) t.push_back(",");
    }
    TableOptions(t, true);
  }

  void FileOptions(TTokens& t) {
    if (C.Chance(3)) Append(t, {"DELIMITER", C.Chance(4) ? "9" : "';'"});
    if (C.Chance(3)) Append(t, {"WITH", "HEADERS"});
    if (C.Chance(3)) Append(t, {"COLUMNS", "(", "a", ",", "[b c]", ")"});
    if (C.Chance(4)) Append(t, {"DATE", "'dd/mm/yyyy'"});
    if (C.Chance(4)) Append(t, {"TIME", "'hh:mm'"});
    if (C.Chance(4)) Append(t, {"DECIMAL", "','"});
  }

  void TableStatement(TTokens& t) {
    static const char* const kKinds[] = {"EMPTY",  "OPTIMIZE", "EXPORT", "IMPORT", "VERIFY",
                                         "REPAIR", "UPGRADE",  "DROP",   "RENAME", "DROP INDEX"};
    const std::string kind = Pick(C, kKinds);
    if (kind == "DROP INDEX") {
      Append(t, {"DROP", "INDEX"});
    } else {
      t.push_back(kind);
      t.push_back("TABLE");
    }
    if (C.Chance(4)) Append(t, {"IF", "EXISTS"});
    TableName(t);
    if (kind == "OPTIMIZE") {
      if (C.Chance(2)) Append(t, {"ON", "i"});
      if (C.Chance(2)) t.push_back("NOBACKUP");
    } else if (kind == "EXPORT" || kind == "IMPORT") {
      if (C.Chance(3)) t.push_back("EXCLUSIVE");
      Append(t, {kind == "EXPORT" ? "TO" : "FROM", "\"c:\\files\\t.csv\""});
      FileOptions(t);
    } else if (kind == "REPAIR") {
      if (C.Chance(2)) t.push_back("FORCEINDEXREBUILD");
    } else if (kind == "RENAME") {
      Append(t, {"TO", "v"});
    } else if (kind == "DROP INDEX") {
      if (C.Chance(2)) Append(t, {".", C.Chance(3) ? "PRIMARY" : "i"});
    }
  }

  void Transaction(TTokens& t) {
    switch (C.Below(3)) {
      case 0:
        Append(t, {"START", "TRANSACTION"});
        if (C.Chance(2)) {
          t.push_back("WITH");
          TableName(t);
          while (C.Chance(2)) {
            t.push_back(",");
            TableName(t);
          }
        }
        break;
      case 1:
        t.push_back("ROLLBACK");
        if (C.Chance(2)) t.push_back("WORK");
        break;
      default:
        t.push_back("COMMIT");
        if (C.Chance(2)) t.push_back("WORK");
        if (C.Chance(2)) t.push_back("FLUSH");
        break;
    }
  }

  // --- Text ----------------------------------------------------------------------

  void Mutate(TTokens& t) {
    if (t.empty()) return;
    const std::size_t at = C.Below(static_cast<std::uint32_t>(t.size()));
    switch (C.Below(4)) {
      case 0:
        t.erase(t.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 1:
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), t[at]);
        break;
      case 2:
        t[at] = Pick(C, kWords);
        break;
      default:
        if (at + 1 < t.size()) std::swap(t[at], t[at + 1]);
        break;
    }
  }

  std::string Join(const TTokens& t) {
    static const char* const kSpaces[] = {" ",    " ",  " ",  " ",          "\n",
                                          "\r\n", "  ", "\t", " -- note\n", " /* c */ "};
    std::string text;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (i != 0) text += Pick(C, kSpaces);
      text += t[i];
    }
    return text;
  }

  TChoiceSource& C;
  int FAliases = 0;
};

}  // namespace

std::string GenerateStatement(TChoiceSource& Choices) {
  return TGenerator(Choices).Statement();
}

}  // namespace vortaq
