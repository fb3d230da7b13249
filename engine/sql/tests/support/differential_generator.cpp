#include "support/differential_generator.h"

#include <algorithm>
#include <set>
#include <utility>

namespace vortaq::testing {

namespace {

// Words with Portuguese accents; a few pairs differ only by an accent or by
// case, which the bytes tell apart here as in SQLite.
const char* const kWords[] = {"ação", "Ávila", "café", "pão",     "maçã",  "órgão",  "Zé",   "bola",
                              "Bola", "avó",   "avô",  "coração", "índio", "ônibus", "útil", "já"};
constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);

std::string Quoted(const std::string& Text) {
  return "'" + Text + "'";
}

}  // namespace

TDifferentialGenerator::TDifferentialGenerator(std::uint64_t Seed) : FRandom(Seed) {
  const int tables = Pick(2, 3);
  for (int t = 1; t <= tables; ++t) MakeTable(t);
}

// Draws from mt19937_64's own output, which the standard fixes (its
// distributions and std::shuffle it does not): a seed draws the same on
// every standard library.
int TDifferentialGenerator::Pick(int Low, int High) {
  return Low + static_cast<int>(FRandom() % static_cast<std::uint64_t>(High - Low + 1));
}

template <typename T>
void TDifferentialGenerator::Shuffle(std::vector<T>& Items) {
  for (std::size_t i = Items.size(); i > 1; --i)
    std::swap(Items[i - 1], Items[static_cast<std::size_t>(Pick(0, static_cast<int>(i) - 1))]);
}

bool TDifferentialGenerator::Chance(int OneIn) {
  return Pick(1, OneIn) == 1;
}

std::string TDifferentialGenerator::IntValue() {
  return std::to_string(Pick(-1, 8));
}

std::string TDifferentialGenerator::TextValue() {
  return Quoted(kWords[Pick(0, kWordCount - 1)]);
}

std::vector<std::string> TDifferentialGenerator::TableNames() const {
  std::vector<std::string> names;
  for (const TTable& table : FTables) names.push_back(table.Name);
  return names;
}

void TDifferentialGenerator::MakeTable(int Number) {
  TTable table;
  table.Name = "f" + std::to_string(Number);
  const int keyShape = Pick(0, 2);  // one integer; two integers; integer and text
  table.Columns.push_back({"k1", false, false});
  if (keyShape == 1) table.Columns.push_back({"k2", false, false});
  if (keyShape == 2) table.Columns.push_back({"ks", true, false});
  table.KeyCount = table.Columns.size();
  table.Columns.push_back({"a", false, true});
  table.Columns.push_back({"b", false, true});
  table.Columns.push_back({"s", true, true});
  const bool uniqueColumn = Chance(3);
  if (uniqueColumn) table.Columns.push_back({"u", false, false});
  const bool smallB = Chance(2);

  std::string create = "CREATE TABLE " + table.Name + " (";
  for (const TColumn& column : table.Columns) {
    std::string type = column.Text ? "VARCHAR(12)" : "INTEGER";
    if (column.Name == "b" && smallB) type = "SMALLINT";
    create += column.Name + " " + type + (column.Nullable ? "" : " NOT NULL") + ", ";
  }
  create += "PRIMARY KEY (";
  for (std::size_t k = 0; k < table.KeyCount; ++k)
    create += (k == 0 ? "" : ", ") + table.Columns[k].Name;
  create += "))";
  FSetup.push_back(create);

  int indexes = 0;
  const auto index = [&](bool Unique, const std::string& Columns) {
    FSetup.push_back(std::string(Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + table.Name +
                     "_i" + std::to_string(++indexes) + " ON " + table.Name + " (" + Columns + ")");
  };
  if (table.KeyCount == 2 && Chance(2))
    index(true, table.Columns[1].Name + ", " + table.Columns[0].Name);
  if (uniqueColumn) index(!Chance(3), "u");
  const char* const secondary[] = {"a", "b", "s", "a, s", "s, b", "b, a"};
  for (const char* columns : secondary)
    if (Chance(4)) index(false, columns);

  // Mostly a few rows; now and then, in the first table only (a cartesian
  // join stays small), enough for several index pages.
  const int rows = Chance(10) ? 0 : Number == 1 && Chance(4) ? Pick(40, 150) : Pick(1, 18);
  std::set<std::pair<int, std::string>> keys;
  std::vector<int> uniques(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) uniques[static_cast<std::size_t>(r)] = r * 7 % 157;
  for (int r = 0; r < rows; ++r) {
    // A key not drawn before; single keys spread wider than the values
    // that meet them.
    std::pair<int, std::string> key;
    for (int attempt = 0; attempt < 50; ++attempt) {
      key.first = keyShape == 0 ? Pick(0, std::max(19, rows * 2)) : Pick(0, 5);
      key.second = keyShape == 1   ? std::to_string(Pick(0, std::max(4, rows / 4)))
                   : keyShape == 2 ? TextValue()
                                   : "";
      if (keys.insert(key).second) break;
      key.first = -100;
    }
    if (key.first == -100) continue;
    std::string names;
    std::string values;
    for (const TColumn& column : table.Columns) {
      std::string value;
      if (column.Name == "k1") {
        value = std::to_string(key.first);
      } else if (column.Name == "k2" || column.Name == "ks") {
        value = key.second;
      } else if (column.Name == "u") {
        value = std::to_string(uniques[static_cast<std::size_t>(r)]);
      } else if (Chance(5)) {
        value = "NULL";
      } else {
        value = column.Text ? TextValue() : IntValue();
      }
      names += (names.empty() ? "" : ", ") + column.Name;
      values += (values.empty() ? "" : ", ") + value;
    }
    FSetup.push_back("INSERT INTO " + table.Name + " (" + names + ") VALUES (" + values + ")");
  }
  FTables.push_back(std::move(table));
}

std::vector<TDifferentialGenerator::TRef> TDifferentialGenerator::RefsOf(
    const std::vector<const TTable*>& Tables) {
  std::vector<TRef> refs;
  for (const TTable* table : Tables)
    for (const TColumn& column : table->Columns) refs.push_back({table, &column});
  return refs;
}

// NULL = NULL holds here.
TDialectText TDifferentialGenerator::Equality(const TRef& Left, const TRef& Right) {
  const std::string engine = Left.Text() + " = " + Right.Text();
  if (!Left.Column->Nullable && !Right.Column->Nullable) return {engine, engine};
  return {engine, Left.Text() + " IS " + Right.Text()};
}

TDialectText TDifferentialGenerator::SubSelect(const TRef& Outer, int Depth) {
  // A column of the same kind, without nulls, of any table.
  const TTable& table =
      FTables[static_cast<std::size_t>(Pick(0, static_cast<int>(FTables.size()) - 1))];
  std::vector<const TColumn*> columns;
  for (const TColumn& column : table.Columns)
    if (column.Text == Outer.Column->Text) columns.push_back(&column);
  const TColumn& column =
      *columns[static_cast<std::size_t>(Pick(0, static_cast<int>(columns.size()) - 1))];
  const std::string name = table.Name + "." + column.Name;
  // A column without nulls is now and then read whole, which an index's
  // keys may answer.
  if (!column.Nullable && Chance(3)) {
    const std::string whole = "SELECT " + name + " FROM " + table.Name;
    return {Outer.Text() + " IN (" + whole + ")",
            "IFNULL(" + Outer.Text() + " IN (" + whole + "), 0)"};
  }
  std::string engine = "SELECT " + name + " FROM " + table.Name + " WHERE " + name + " IS NOT NULL";
  std::string lite = engine;
  if (Chance(2)) {
    const TDialectText more = Atom({&table}, Depth + 1);
    engine += " AND " + more.Engine;
    lite += " AND " + more.Lite;
  }
  return {Outer.Text() + " IN (" + engine + ")",
          "IFNULL(" + Outer.Text() + " IN (" + lite + "), 0)"};
}

TDialectText TDifferentialGenerator::Atom(const std::vector<const TTable*>& Tables, int Depth) {
  const std::vector<TRef> refs = RefsOf(Tables);
  const TRef& ref = refs[static_cast<std::size_t>(Pick(0, static_cast<int>(refs.size()) - 1))];
  const std::string c = ref.Text();
  const bool text = ref.Column->Text;
  const auto value = [&] { return text ? TextValue() : IntValue(); };
  const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
  const std::string op = ops[Pick(0, 5)];
  // As this engine reads it: false on a null operand, but <> true.
  const auto twoValued = [](const std::string& E, const std::string& Op) {
    return "IFNULL(" + E + ", " + (Op == "<>" ? "1" : "0") + ")";
  };
  switch (Pick(0, Depth > 0 ? 5 : 7)) {
    case 5:
      if (!text) {
        // Two integer columns of one table compared (across tables the
        // comparison would be one more join condition). Two nulls are
        // equal, so >= and <= hold between them.
        std::vector<TRef> numbers;
        for (const TRef& other : refs)
          if (!other.Column->Text && other.Table == ref.Table) numbers.push_back(other);
        const std::string d =
            numbers[static_cast<std::size_t>(Pick(0, static_cast<int>(numbers.size()) - 1))].Text();
        const std::string e = c + " " + op + " " + d;
        if (op == "=") return {e, c + " IS " + d};
        if (op == "<>") return {e, c + " IS NOT " + d};
        if (op == ">=" || op == "<=")
          return {e, "IFNULL(" + e + ", " + c + " IS NULL AND " + d + " IS NULL)"};
        return {e, twoValued(e, op)};
      }
      [[fallthrough]];
    case 0:
    case 1: {
      const std::string v = value();
      const std::string e = c + " " + op + " " + v;
      // A null text orders as the empty text.
      if (text && op != "=" && op != "<>") return {e, "IFNULL(" + c + ", '') " + op + " " + v};
      return {e, twoValued(e, op)};
    }
    case 2: {
      if (text) return {c + " IS NULL", c + " IS NULL"};
      // Both bounds of a range.
      const int low = Pick(-1, 6);
      const int high = low + Pick(0, 5);
      const std::string lowOp = Chance(2) ? ">" : ">=";
      const std::string highOp = Chance(2) ? "<" : "<=";
      const std::string a = c + " " + lowOp + " " + std::to_string(low);
      const std::string b = c + " " + highOp + " " + std::to_string(high);
      if (Chance(3)) {
        const std::string e =
            c + " BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
        return {e, twoValued(e, "")};
      }
      return {a + " AND " + b, "(" + twoValued(a, "") + " AND " + twoValued(b, "") + ")"};
    }
    case 3: {
      const std::string e = c + " IN (" + value() + ", " + value() + ", " + value() + ")";
      return {e, twoValued(e, "")};
    }
    case 4: {
      const std::string e = c + (Chance(2) ? " IS NULL" : " IS NOT NULL");
      return {e, e};
    }
    default: {
      const TDialectText in = SubSelect(ref, Depth);
      if (Chance(3)) return {"NOT (" + in.Engine + ")", "NOT (" + in.Lite + ")"};
      return in;
    }
  }
}

TDialectText TDifferentialGenerator::Condition(const std::vector<const TTable*>& Tables,
                                               int Depth) {
  const int shape = Depth > 1 ? 0 : Pick(0, 5);
  if (shape == 4) {
    const TDialectText left = Condition(Tables, Depth + 1);
    const TDialectText right = Condition(Tables, Depth + 1);
    return {"(" + left.Engine + " OR " + right.Engine + ")",
            "(" + left.Lite + " OR " + right.Lite + ")"};
  }
  if (shape == 5) {
    const TDialectText inner = Condition(Tables, Depth + 1);
    return {"NOT (" + inner.Engine + ")", "NOT (" + inner.Lite + ")"};
  }
  return Atom(Tables, Depth);
}

std::vector<TDialectText> TDifferentialGenerator::JoinCondition(const TTable& Target,
                                                                const TTable& Parent) {
  // A column of the parent of the same kind as Column, a key column
  // rather than another.
  const auto partner = [&](const TColumn& Column) -> TRef {
    std::vector<const TColumn*> keys;
    std::vector<const TColumn*> others;
    for (std::size_t i = 0; i < Parent.Columns.size(); ++i)
      if (Parent.Columns[i].Text == Column.Text)
        (i < Parent.KeyCount ? keys : others).push_back(&Parent.Columns[i]);
    const auto& from = !keys.empty() && Chance(2) ? keys : (others.empty() ? keys : others);
    return {&Parent, from[static_cast<std::size_t>(Pick(0, static_cast<int>(from.size()) - 1))]};
  };
  std::vector<TDialectText> parts;
  switch (Pick(0, 2)) {
    case 0:  // the whole key
      for (std::size_t k = 0; k < Target.KeyCount; ++k)
        parts.push_back(Equality({&Target, &Target.Columns[k]}, partner(Target.Columns[k])));
      break;
    case 1:  // the key's first column
      parts.push_back(Equality({&Target, &Target.Columns[0]}, partner(Target.Columns[0])));
      break;
    default: {  // another column
      const TColumn& column = Target.Columns[static_cast<std::size_t>(
          Pick(static_cast<int>(Target.KeyCount), static_cast<int>(Target.Columns.size()) - 1))];
      parts.push_back(Equality({&Target, &column}, partner(column)));
      break;
    }
  }
  if (Chance(3)) parts.push_back(Atom({&Target}, 1));
  // A condition on the parent alone: under a LEFT OUTER join a parent row
  // that fails it still comes, with nulls.
  if (Chance(5)) parts.push_back(Atom({&Parent}, 1));
  return parts;
}

TDifferentialQuery TDifferentialGenerator::NextQuery() {
  TDifferentialQuery query;
  std::vector<int> order(FTables.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  Shuffle(order);
  const int count = Pick(1, static_cast<int>(FTables.size()));
  std::vector<const TTable*> tables;
  for (int i = 0; i < count; ++i)
    tables.push_back(&FTables[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);

  // FROM, with the joins in WHERE or as a JOIN ... ON chain.
  query.From = {tables[0]->Name, tables[0]->Name};
  const bool inWhere = Chance(3);
  std::vector<bool> outerTarget(tables.size(), false);
  for (std::size_t i = 1; i < tables.size(); ++i) {
    std::vector<std::size_t> parents;
    for (std::size_t p = 0; p < i; ++p)
      if (!outerTarget[p]) parents.push_back(p);
    const TTable& parent =
        *tables[parents[static_cast<std::size_t>(Pick(0, static_cast<int>(parents.size()) - 1))]];
    std::vector<TDialectText> on = JoinCondition(*tables[i], parent);
    if (inWhere) {
      query.From.Engine += ", " + tables[i]->Name;
      query.From.Lite += ", " + tables[i]->Name;
      // Now and then a cartesian table.
      if (!Chance(8)) query.Where.insert(query.Where.end(), on.begin(), on.end());
      continue;
    }
    const bool left = Chance(2);
    outerTarget[i] = left;
    const std::string join = left ? " LEFT OUTER JOIN " : " INNER JOIN ";
    query.From.Engine += join + tables[i]->Name + " ON ";
    query.From.Lite += join + tables[i]->Name + " ON ";
    for (std::size_t p = 0; p < on.size(); ++p) {
      query.From.Engine += (p == 0 ? "" : " AND ") + on[p].Engine;
      query.From.Lite += (p == 0 ? "" : " AND ") + on[p].Lite;
    }
  }
  const int conditions = Pick(0, 3);
  for (int c = 0; c < conditions; ++c) query.Where.push_back(Condition(tables, 0));

  // The result columns: plain, DISTINCT, grouped or aggregates alone.
  const std::vector<TRef> refs = RefsOf(tables);
  const auto someColumns = [&](int Most) {
    std::vector<std::size_t> all(refs.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    Shuffle(all);
    all.resize(
        static_cast<std::size_t>(std::min<int>(Pick(1, Most), static_cast<int>(all.size()))));
    std::vector<std::string> names;
    for (std::size_t i : all) names.push_back(refs[i].Text());
    return names;
  };
  const auto aggregate = [&]() -> TDialectText {
    std::vector<TRef> numbers;
    for (const TRef& ref : refs)
      if (!ref.Column->Text) numbers.push_back(ref);
    const TRef& any = refs[static_cast<std::size_t>(Pick(0, static_cast<int>(refs.size()) - 1))];
    const TRef& number =
        numbers[static_cast<std::size_t>(Pick(0, static_cast<int>(numbers.size()) - 1))];
    switch (Pick(0, 6)) {
      case 0:
        return {"COUNT(*)", "COUNT(*)"};
      case 1:
        return {"COUNT(" + any.Text() + ")", "COUNT(" + any.Text() + ")"};
      case 2:
        return {"SUM(" + number.Text() + ")", "SUM(" + number.Text() + ")"};
      case 3:
        return {"MIN(" + any.Text() + ")", "MIN(" + any.Text() + ")"};
      case 4:
        return {"MAX(" + any.Text() + ")", "MAX(" + any.Text() + ")"};
      case 5:
        return {"AVG(" + number.Text() + ")", "CAST(AVG(" + number.Text() + ") AS INTEGER)"};
      default:
        return {"MAX(" + number.Text() + ")", "MAX(" + number.Text() + ")"};
    }
  };
  std::vector<std::string> orderable;
  switch (Pick(0, 5)) {
    case 0:
    case 1:
    case 2:
      orderable = someColumns(4);
      break;
    case 3:
      query.Distinct = true;
      orderable = someColumns(3);
      break;
    case 4:
      query.GroupBy = someColumns(2);
      orderable = query.GroupBy;
      break;
    default:
      break;
  }
  for (const std::string& column : orderable) query.Columns.push_back({column, column});
  if (query.Columns.empty() || !query.GroupBy.empty()) {
    const int aggregates = Pick(1, 2);
    for (int a = 0; a < aggregates; ++a) query.Columns.push_back(aggregate());
  }
  if (!orderable.empty() && Chance(2)) {
    std::vector<int> positions(orderable.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
    Shuffle(positions);
    positions.resize(static_cast<std::size_t>(Pick(1, static_cast<int>(positions.size()))));
    for (int position : positions) {
      query.OrderBy.push_back(orderable[static_cast<std::size_t>(position)] +
                              (Chance(3) ? " DESC" : ""));
      query.OrderColumns.push_back(position);
    }
  }
  if (tables.size() > 1) {
    const char* const tails[] = {"", "", " NOJOINOPTIMIZE", " JOINOPTIMIZECOSTS"};
    query.EngineTail = tails[Pick(0, 3)];
  }
  return query;
}

}  // namespace vortaq::testing
