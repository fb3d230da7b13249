// The canonical text of parsed statements.
#include "sql/grammar/statement_dump.h"

#include <string_view>

#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"
#include "library/values/numeric.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

// Names, literals and whole statement texts all go through this one wrapper, so any change to it
// changes the quoting in every section of the dump.
std::string Quoted(std::string_view Text) {
  return QuotedSQLStr(Text);
}

// Works on a copy because LocaleUpperCase changes its string in place. Locale 0 is passed whatever
// locale the statement itself names.
std::string Upper(std::string_view Text) {
  std::string upper(Text);
  LocaleUpperCase(0, upper);
  return upper;
}

// Five operators have a fixed spelling chosen by token kind, so their source text is not
// consulted. The rest fall back to the literal, trimmed and upper-cased, so that "and" and "AND"
// both dump as AND.
std::string OperatorText(const TExpToken& Node) {
  switch (Node.TokenOperator) {
    case eoNOT:
      return "NOT";
    case eoMINUS:
      return "-";
    case eoPLUS:
      return "+";
    case eoCASEOPTION:
      return "WHEN";
    case eoCASERESULT:
      return "THEN";
    default:
      return Upper(TrimText(Node.TokenLiteral));
  }
}

// Appends the tree in prefix form, operator first, recursing into the operands. The brackets make
// the grouping explicit: a + b * c, parsed with the product on the right, becomes (+ a (* b c)),
// so no precedence rules are needed to read it.
void Expression(const TExpToken* Node, std::string& Out) {
  if (Node == nullptr) {
    // A missing operand still takes up a place, so a comparison without its right side reads (= a
    // _) and the positions of the others stay clear. It is also what ends the recursion on a null
    // child.
    Out += "_";
    return;
  }
  switch (Node->TokenType) {
    case etFIELD:
      // A field token with no name whose source is a query stands for a nested select. The cast
      // yields null for other source objects, and for no object at all, and those go on to the
      // ordinary field branch.
      if (Node->FieldName.Empty() && dynamic_cast<const TDataQuery*>(Node->SourceObject)) {
        Out += "(SELECT)";
      } else {
        if (!Node->SourceAlias.Empty()) Out += Node->SourceAlias.Str() + ".";
        Out += Node->FieldName.Str();
      }
      return;
    // The type number after the colon keeps apart constants that look alike: the literal 42 with
    // data type 6 gives 42:6, and with data type 1 gives 42:1.
    case etCONST:
      Out += TrimText(Node->TokenLiteral);
      Out += ':';
      Out += IntToAnsiStr(Node->DataType);
      return;
    case etUNARY:
      Out += "(" + OperatorText(*Node) + " ";
      Expression(Node->LeftExpToken, Out);
      Out += ")";
      return;
    case etBINARY:
    case etCOMPARE:
      Out += "(" + OperatorText(*Node) + " ";
      Expression(Node->LeftExpToken, Out);
      Out += " ";
      Expression(Node->RightExpToken, Out);
      Out += ")";
      return;
    // Token types not handled above print their argument list rather than left and right operands.
    // A function upper with data type 1 and the argument name gives (UPPER:1 name); with no
    // arguments only the operator remains inside the brackets.
    default:
      Out += "(" + OperatorText(*Node);
      // Only functions carry a type suffix, and a type of 0 is left out.
      if (Node->TokenType == etFUNC && Node->DataType != 0)
        Out += ":" + IntToAnsiStr(Node->DataType);
      for (const TExpToken* argument : Node->ArgumentExpTokens) {
        Out += " ";
        Expression(argument, Out);
      }
      Out += ")";
      return;
  }
}

// Holds just a reference to the output string, and the section methods append to it through Line.
// The string must therefore outlive the dumper, and text already in it is kept.
class TDumper {
 public:
  explicit TDumper(std::string& Out) : FOut(Out) {}

  void Query(const TDataQuery& Q, int Indent);

 private:
  // Indent counts levels of two spaces, so level 3 starts with six. The newline is added here,
  // which is why callers pass text without one.
  void Line(int Indent, std::string_view Text) {
    FOut.append(static_cast<std::size_t>(Indent) * 2, ' ');
    FOut += Text;
    FOut += '\n';
  }
  // Builds the expression in a string of its own so that it can be joined into a larger line
  // before that line is written.
  static std::string Tree(const TExpToken* Node) {
    std::string text;
    Expression(Node, text);
    return text;
  }
  static std::string Position(std::int32_t Line, std::int32_t Column) {
    return " at " + IntToAnsiStr(Line) + ":" + IntToAnsiStr(Column);
  }
  void Flags(const TDataQuery& Q, int Indent);
  void Tables(const TDataQuery& Q, int Indent);
  void Select(const TDataQuery& Q, int Indent);
  void Changes(const TDataQuery& Q, int Indent);
  void Definitions(const TDataQuery& Q, int Indent);
  void Index(const TCreateIndex& I, int Indent, std::string_view Title);
  void Options(const TDataQuery& Q, int Indent);

  std::string& FOut;
};

// The kind goes at the given level and everything else one level deeper. The order of the calls
// below is the order of sections in the text, so moving one alters the dump of any query that has
// both sections.
void TDumper::Query(const TDataQuery& Q, int Indent) {
  const std::string kind = QueryTypeName(Q.QueryType());
  // A query type without a name is shown by its number, so the heading is never blank.
  Line(Indent, kind.empty() ? "kind " + IntToAnsiStr(Q.QueryType()) : kind);
  ++Indent;
  Line(Indent, "text: " + Quoted(Q.StatementTextRef()));
  Flags(Q, Indent);
  Tables(Q, Indent);
  Select(Q, Indent);
  Changes(Q, Indent);
  Definitions(Q, Indent);
  Options(Q, Indent);
  for (const auto& sub : Q.SubQueries()) {
    Line(Indent, "sub-query:");
    // The title is at Indent and the nested query one deeper: below a top-level query the title is
    // at level 1, the nested kind at level 2 and its details at level 3.
    Query(*sub, Indent + 1);
  }
  for (const auto& merge : Q.MergeQueries()) {
    Line(Indent, "merge " + MergeTypeToStr(merge->MergeType()) + ":");
    Query(*merge, Indent + 1);
  }
}

// Collects the names of the set flags into one line, separated by single spaces, such as "flags:
// distinct where". With none set the line is left out altogether.
void TDumper::Flags(const TDataQuery& Q, int Indent) {
  std::string flags;
  auto flag = [&flags](bool Set, std::string_view Name) {
    if (!Set) return;
    if (!flags.empty()) flags += ' ';
    flags += Name;
  };
  flag(Q.SubSelectType() == stSubSelect, "sub-select");
  flag(Q.SubSelectType() == stInsertSelect, "insert-select");
  flag(Q.UsingParentheses(), "parenthesised");
  flag(Q.WantLiveResult(), "want-live");
  flag(Q.IdentityOnly(), "identity");
  flag(Q.DistinctResult(), "distinct");
  flag(Q.SelectAllColumns(), "all-columns");
  flag(Q.JoinedResult(), "joined");
  flag(Q.HasExpressions(), "expressions");
  flag(Q.HasAggregateCalcs(), "aggregate-calcs");
  flag(Q.HasAvgs(), "avgs");
  flag(Q.HasStdDevs(), "stddevs");
  flag(Q.HasRunSums(), "runsums");
  flag(Q.HasWhereExpression(), "where");
  flag(Q.GroupedResult(), "grouped");
  flag(Q.HasHavingExpression(), "having");
  flag(Q.HavingResult(), "having-result");
  flag(Q.OrderedResult(), "ordered");
  flag(Q.AutoOrderedResult(), "auto-ordered");
  flag(Q.OrderByCaseInsensitive(), "order-nocase");
  flag(Q.UniqueIndex(), "unique-index");
  flag(Q.NoCaseIndex(), "nocase-index");
  flag(Q.OnlyIfExists(), "if-exists");
  flag(Q.OnlyIfNotExists(), "if-not-exists");
  flag(Q.StructureAltered(), "structure-altered");
  if (!flags.empty()) Line(Indent, "flags: " + flags);
}

// Source tables come first, then the joins, which refer to their target table by alias.
void TDumper::Tables(const TDataQuery& Q, int Indent) {
  for (const auto& table : Q.SourceTables()) {
    std::string text =
        "table " + IntToAnsiStr(table->FOutputOrder) + ": " + Quoted(table->TableName().View()) +
        " alias " + Quoted(table->AliasName().View()) + " in " +
        Quoted(table->DirectoryName().View()) + Position(table->FLine, table->FColumn);
    if (table->FExclusive) text += " exclusive";
    Line(Indent, text);
  }
  for (const auto& join : Q.JoinExpressions()) {
    std::string type;
    switch (join->FJoinType) {
      case jtInner:
        type = "inner";
        break;
      case jtLeftOuter:
        type = "left";
        break;
      case jtRightOuter:
        type = "right";
        break;
      // Other join types are still shown, by number, rather than being dropped or passed off as
      // one of the three named kinds.
      default:
        type = "type " + IntToAnsiStr(join->FJoinType);
        break;
    }
    Line(Indent, "join " + type + " " + Quoted(join->FTargetTable->AliasName().View()) + " on " +
                     Tree(join->FJoinTokens.get()));
  }
}

void TDumper::Select(const TDataQuery& Q, int Indent) {
  // Indexed directly by FCalculationType, so the entries must stay in the numeric order of the
  // calculation types. A new type needs its name added at the matching position.
  static constexpr std::string_view kCalculations[] = {
      "", "sum", "runsum", "min", "max", "avg", "stddev", "stddevsum", "count", "list"};
  auto column = [&](const TResultField& F, std::string_view Title) {
    std::string text(Title);
    if (F.FCalculationType != rcNone) text += " " + std::string(kCalculations[F.FCalculationType]);
    // The aggregate flag is tested first, so a field with both flags set is reported as an
    // aggregate expression only.
    if (F.FIsAggregateExpression) {
      text += " aggregate-expression";
    } else if (F.FIsExpression) {
      text += " expression";
    } else {
      text += " column";
    }
    // Alias and field name appear only when present, while the result name and the literal are
    // printed even when empty.
    if (!F.FAliasName.Empty()) text += " alias " + Quoted(F.FAliasName.View());
    if (!F.FieldName().Empty()) text += " field " + Quoted(F.FieldName().View());
    text += " result " + Quoted(F.FResultName.View());
    // Marks a result name that was not produced automatically.
    if (!F.FAutoResultName) text += " given";
    if (F.FCalculationType == rcList) text += " separator " + Quoted(F.FListSeparator.View());
    text += " literal " + Quoted(F.FExpressionLiteral.View());
    text += " = " + Tree(F.FExpressionTokens.get());
    Line(Indent, text);
  };
  for (const auto& field : Q.ResultFields()) column(*field, "select");
  for (const auto& field : Q.HiddenResultFields()) column(*field, "hidden");
  // For a select the result table is its INTO target and gets a line here. For other query types
  // Options prints the same property as "table", so it appears once at most.
  if (Q.QueryType() == qtSelect && !Q.ResultTableName().Empty())
    Line(Indent, "into: " + Quoted(Q.ResultTableName().View()));
  if (const TExpToken* where = Q.WhereExpressionTokens()) Line(Indent, "where: " + Tree(where));
  for (const auto& item : Q.GroupByFields())
    Line(Indent, "group by: " + Quoted(item->FExpressionLiteral.View()) + " = " +
                     Tree(item->FExpressionTokens.get()));
  if (const TExpToken* having = Q.HavingExpressionTokens()) Line(Indent, "having: " + Tree(having));
  // Only descending order is marked; an item without a suffix is ascending.
  for (const auto& item : Q.OrderByFields())
    Line(Indent, "order by: " + Quoted(item->FExpressionLiteral.View()) + " = " +
                     Tree(item->FExpressionTokens.get()) + (item->FDescending ? " desc" : ""));
}

// Target columns and values are listed as two separate runs, each in its stored order. They are
// not paired up, so the lists may differ in length.
void TDumper::Changes(const TDataQuery& Q, int Indent) {
  for (const auto& field : Q.UpdateFields()) {
    std::string text = "target column " + Quoted(field->FFieldName.View());
    if (!field->FAliasName.Empty()) text += " alias " + Quoted(field->FAliasName.View());
    Line(Indent, text);
  }
  for (const auto& value : Q.UpdateValues())
    Line(Indent, "value " + Quoted(value->FExpressionLiteral.View()) + " = " +
                     Tree(value->FExpressionTokens.get()));
}

// Serves both ordinary and text indexes, with Title telling them apart. An index with a descending
// first column and a plain second one ends in (a desc, b), each name quoted, followed by its
// source position.
void TDumper::Index(const TCreateIndex& I, int Indent, std::string_view Title) {
  std::string text(Title);
  if (!I.FIndexName.Empty()) text += " " + Quoted(I.FIndexName.View());
  if (I.FUnique) text += " unique";
  if (I.FCaseInsensitive) text += " nocase";
  if (I.FCompressionLevel != 0) text += " compress " + IntToAnsiStr(I.FCompressionLevel);
  if (I.FNoKeyStats) text += " nokeystats";
  if (I.FAddIndex) text += " add";
  if (I.FRedefineIndex) text += " redefine";
  if (I.FDropIndex) text += " drop";
  text += " (";
  for (std::size_t i = 0; i < I.FFieldsList.size(); ++i) {
    const TCreateIndexField& column = *I.FFieldsList[i];
    if (i != 0) text += ", ";
    text += Quoted(column.FFieldName.View());
    if (column.FDescending) text += " desc";
  }
  text += ")" + Position(I.FLine, I.FColumn);
  Line(Indent, text);
}

void TDumper::Definitions(const TDataQuery& Q, int Indent) {
  for (const auto& field : Q.CreateFields()) {
    const TCreateField& f = *field;
    std::string text = "column " + Quoted(f.FFieldName.View());
    if (f.FAddField) text += " add";
    if (f.FRedefineField) text += " redefine";
    if (f.FDropField) text += " drop";
    if (f.FOnlyIfExists) text += " if-exists";
    if (f.FOnlyIfNotExists) text += " if-not-exists";
    if (!f.FNewFieldName.Empty()) text += " to " + Quoted(f.FNewFieldName.View());
    // Length and decimals are looked at only when a type is given, and zero values are left out.
    // Type 1, subtype 0 and length 20 give "type 1/0 length 20".
    if (f.FDataType != 0) {
      text += " type " + IntToAnsiStr(f.FDataType) + "/" + IntToAnsiStr(f.FSubType);
      if (f.FLength != 0) text += " length " + IntToAnsiStr(f.FLength);
      if (f.FDecimals != 0) text += " decimals " + IntToAnsiStr(f.FDecimals);
    }
    if (f.FAtPos != 0) text += " at " + IntToAnsiStr(f.FAtPos);
    // From here on the separate Set flags decide what is printed, not the values, so an empty
    // description or default that was stated still shows and differs from one that was not.
    if (f.FDescriptionSet) text += " description " + Quoted(f.FDescription.View());
    // Three outcomes: nothing when nullability was not stated, otherwise not-null or nullable.
    if (f.FRequiredSet) text += f.FRequired ? " not-null" : " nullable";
    if (f.FDefaultValueSet) text += " default " + Quoted(f.FDefaultValue.View());
    if (f.FMinimumValueSet) text += " min " + Quoted(f.FMinimumValue.View());
    if (f.FMaximumValueSet) text += " max " + Quoted(f.FMaximumValue.View());
    if (f.FCharCaseSet) text += " charcase " + IntToAnsiStr(f.FCharCase);
    if (f.FCompressionSet) text += " compress " + IntToAnsiStr(f.FCompression);
    Line(Indent, text);
  }
  for (const auto& index : Q.CreateIndexes()) Index(*index, Indent, "index");
  if (const TCreateIndex* text = Q.CreateTextIndex()) Index(*text, Indent, "text index");
}

// Gathers the remaining settings into one comma-separated line. Each is printed only when it
// differs from its unset state, which is held in a Set flag, a null pointer, an empty string or a
// particular value.
void TDumper::Options(const TDataQuery& Q, int Indent) {
  std::string text;
  auto option = [&text](std::string_view Item) {
    if (!text.empty()) text += ", ";
    text += Item;
  };
  if (Q.QueryType() != qtSelect && !Q.ResultTableName().Empty())
    option("table " + Quoted(Q.ResultTableName().View()));
  if (!Q.NewResultTableName().Empty()) option("new name " + Quoted(Q.NewResultTableName().View()));
  if (!Q.ResultIndexName().Empty()) option("index " + Quoted(Q.ResultIndexName().View()));
  if (Q.ResultExclusive()) option("exclusive");
  if (!Q.ResultFile().Empty()) option("file " + Quoted(Q.ResultFile().View()));
  if (Q.Delimiter() != 0) option("delimiter " + Quoted(std::string(1, Q.Delimiter())));
  if (Q.Headers()) option("headers");
  // A null pointer means no column list and prints nothing, whereas an empty list prints "columns
  // ()".
  if (const std::vector<std::string>* fields = Q.Fields()) {
    std::string list;
    for (const std::string& name : *fields) list += (list.empty() ? "" : " ") + Quoted(name);
    option("columns (" + list + ")");
  }
  // The date, time and decimal settings are compared with fixed defaults, so stating the default
  // explicitly gives the same dump as leaving it out. If the defaults change elsewhere, these
  // literals must follow.
  if (Q.DateFormat().View() != "yyyy-mm-dd") option("date " + Quoted(Q.DateFormat().View()));
  if (Q.TimeFormat().View() != "hh:mm:ss.zzz ampm") option("time " + Quoted(Q.TimeFormat().View()));
  if (Q.DecSeparator() != '.') option("decimal " + Quoted(std::string(1, Q.DecSeparator())));
  if (Q.ForceIndexRebuild()) option("forceindexrebuild");
  // -1 means no limit was set, so a limit of 0 is still printed. The last autoinc value below uses
  // the same marker.
  if (Q.TopRows() != -1) option("top " + IntToAnsiStr(Q.TopRows()));
  if (Q.LocaleIDSet()) option("locale " + IntToAnsiStr(static_cast<std::int32_t>(Q.LocaleID())));
  if (Q.EncryptedSet())
    option(std::string(Q.Encrypted() ? "encrypted " : "not encrypted ") +
           Quoted(Q.EncryptionPassword().View()));
  if (Q.NoJoinOptimizations()) option("nojoinoptimize");
  if (Q.JoinOptimizeCosts()) option("joinoptimizecosts");
  if (Q.CommitIntervalSet()) option("commit interval " + IntToAnsiStr(Q.CommitInterval()));
  if (Q.CommitFlush()) option("flush");
  if (Q.DescriptionSet()) option("description " + Quoted(Q.Description().View()));
  if (Q.IndexPageSizeSet()) option("index page size " + IntToAnsiStr(Q.IndexPageSize()));
  if (Q.BlobBlockSizeSet()) option("blob block size " + IntToAnsiStr(Q.BlobBlockSize()));
  if (Q.UserMajorVersionSet()) option("major " + IntToAnsiStr(Q.UserMajorVersion()));
  if (Q.UserMinorVersionSet()) option("minor " + IntToAnsiStr(Q.UserMinorVersion()));
  if (Q.LastAutoInc() != -1) option("last autoinc " + IntToAnsiStr(Q.LastAutoInc()));
  if (Q.NoBackups()) option("nobackup");
  // The flag, not the list, decides: a stop word list that was set but is empty prints "stop words
  // ()".
  if (Q.StopWordsSet()) {
    std::string words;
    for (const std::string& word : Q.StopWords())
      words += (words.empty() ? "" : " ") + Quoted(word);
    option("stop words (" + words + ")");
  }
  if (Q.SpaceCharsSet()) option("space chars " + Quoted(CharSetToStr(Q.SpaceChars())));
  if (Q.IncludeCharsSet()) option("include chars " + Quoted(CharSetToStr(Q.IncludeChars())));
  if (const std::vector<std::string>* tables = Q.TransactionTables()) {
    std::string list;
    for (const std::string& name : *tables) list += (list.empty() ? "" : " ") + Quoted(name);
    option("with (" + list + ")");
  }
  if (!text.empty()) Line(Indent, "options: " + text);
}

}  // namespace

std::string DumpExpression(const TExpToken* Tree) {
  std::string text;
  Expression(Tree, text);
  return text;
}

std::string DumpQuery(const TDataQuery& Query) {
  std::string text;
  TDumper(text).Query(Query, 0);
  return text;
}

// A statement without a data query yields just the parameters line. That line is added at the left
// margin in either case, after the whole query tree.
std::string DumpStatement(const TQueryStatement& Statement) {
  std::string text;
  if (const TDataQuery* query = Statement.DataQuery()) TDumper(text).Query(*query, 0);
  text += "parameters: " + IntToAnsiStr(Statement.ParametersCount()) + "\n";
  return text;
}

}  // namespace vortaq
