// Filter texts of the in-memory dataset: a recursive-descent parser into a
// small tree, and its evaluation over field values (filter_expression.h).
#include "db/memory/filter_expression.h"

#include <cctype>
#include <optional>
#include <vector>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/datasets/data_set.h"
#include "db/values/engine_text.h"
#include "library/text/locale_compare.h"
#include "library/text/pattern_match.h"

namespace vortaq::db {

struct TFilterExpression::Node {
  enum Kind { kField, kLiteral, kAnd, kOr, kNot, kCompare, kLike, kIsNull } kind;
  std::string op;
  TField* field = nullptr;
  Variant value;
  std::unique_ptr<Node> left, right;
  bool negate = false;
};

namespace {

using Node = TFilterExpression::Node;

class Parser {
 public:
  Parser(const std::string& text, const TDataSet& dataSet) : text_(text), dataSet_(dataSet) {}

  std::unique_ptr<Node> Parse() {
    auto n = Or();
    Skip();
    if (pos_ < text_.size()) Fail("unexpected text");
    return n;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    DatabaseErrorFmt(msg::kFilterError, {what, std::to_string(pos_ + 1)});
  }
  void Skip() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  static bool IdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  // The next word, upper-cased, without consuming it.
  std::string PeekWord() {
    Skip();
    std::size_t p = pos_;
    std::string w;
    while (p < text_.size() && IdentChar(text_[p]))
      w += static_cast<char>(std::toupper(static_cast<unsigned char>(text_[p++])));
    return w;
  }
  bool Keyword(const char* word) {
    if (PeekWord() != word) return false;
    pos_ += std::string(word).size();
    return true;
  }
  std::unique_ptr<Node> Make(Node::Kind kind) {
    if (++nodes_ > kMaxNodes) Fail("expression too long");
    auto n = std::make_unique<Node>();
    n->kind = kind;
    return n;
  }

  std::unique_ptr<Node> Or() {
    auto n = And();
    while (Keyword("OR")) {
      auto o = Make(Node::kOr);
      o->left = std::move(n);
      o->right = And();
      n = std::move(o);
    }
    return n;
  }
  std::unique_ptr<Node> And() {
    auto n = Not();
    while (Keyword("AND")) {
      auto o = Make(Node::kAnd);
      o->left = std::move(n);
      o->right = Not();
      n = std::move(o);
    }
    return n;
  }
  std::unique_ptr<Node> Not() {
    // Every nesting passes here: deep texts are refused before the stack
    // runs out.
    if (++depth_ > kMaxDepth) Fail("expression too deeply nested");
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    if (Keyword("NOT")) {
      auto o = Make(Node::kNot);
      o->left = Not();
      return o;
    }
    return Compare();
  }
  std::unique_ptr<Node> Compare() {
    auto left = Operand();
    Skip();
    if (Keyword("IS")) {
      auto o = Make(Node::kIsNull);
      o->negate = Keyword("NOT");
      if (!Keyword("NULL")) Fail("NULL expected");
      o->left = std::move(left);
      return o;
    }
    const std::size_t save = pos_;
    const bool notLike = Keyword("NOT");
    if (Keyword("LIKE")) {
      auto o = Make(Node::kLike);
      o->negate = notLike;
      o->left = std::move(left);
      o->right = Operand();
      return o;
    }
    pos_ = save;
    static const char* const ops[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
    for (const char* op : ops) {
      const std::string s(op);
      if (text_.compare(pos_, s.size(), s) == 0) {
        pos_ += s.size();
        auto o = Make(Node::kCompare);
        o->op = s == "!=" ? "<>" : s;
        o->left = std::move(left);
        o->right = Operand();
        return o;
      }
    }
    return left;  // a Boolean operand on its own
  }
  std::unique_ptr<Node> Operand() {
    Skip();
    if (pos_ >= text_.size()) Fail("operand expected");
    const char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      auto n = Or();
      Skip();
      if (pos_ >= text_.size() || text_[pos_] != ')') Fail("')' expected");
      ++pos_;
      return n;
    }
    if (c == '\'' || c == '"') {
      ++pos_;
      std::string s;
      for (;;) {
        if (pos_ >= text_.size()) Fail("unterminated text");
        if (text_[pos_] == c) {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == c) {
            s += c;
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        s += text_[pos_++];
      }
      auto n = Make(Node::kLiteral);
      n->value = Variant(s);
      return n;
    }
    if (c == '[') {
      const std::size_t end = text_.find(']', pos_);
      if (end == std::string::npos) Fail("']' expected");
      const std::string name = text_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      auto n = Make(Node::kField);
      n->field = dataSet_.FieldByName(name);
      return n;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
      const std::size_t start = pos_;
      if (c == '-') ++pos_;
      bool dot = false;
      while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) ||
                                     (text_[pos_] == '.' && !dot))) {
        dot = dot || text_[pos_] == '.';
        ++pos_;
      }
      const std::string number = text_.substr(start, pos_ - start);
      if (number == "-" || number == "." || number == "-.") Fail("number expected");
      auto n = Make(Node::kLiteral);
      try {
        if (dot) {
          n->value = Variant(std::stod(number));
        } else {
          try {
            n->value = Variant(static_cast<long long>(std::stoll(number)));
          } catch (const std::out_of_range&) {
            n->value = Variant(std::stod(number));
          }
        }
      } catch (const std::exception&) {
        Fail("number out of range");
      }
      return n;
    }
    if (IdentChar(c)) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && IdentChar(text_[pos_])) ++pos_;
      const std::string word = text_.substr(start, pos_ - start);
      std::string upper;
      for (char ch : word) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      auto n = Make(Node::kLiteral);
      if (upper == "NULL") {
        n->value = Variant::Null();
      } else if (upper == "TRUE" || upper == "FALSE") {
        n->value = Variant(upper == "TRUE");
      } else {
        n->kind = Node::kField;
        n->field = dataSet_.FieldByName(word);
      }
      return n;
    }
    Fail("operand expected");
  }

  static constexpr int kMaxDepth = 200;
  static constexpr int kMaxNodes = 2000;

  const std::string& text_;
  const TDataSet& dataSet_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  int nodes_ = 0;
};

Variant ValueOf(const Node& n) {
  if (n.kind == Node::kField) return n.field->AsVariant();
  return n.value;
}

// -1, 0, 1, or nothing when the values do not compare.
std::optional<int> CompareValues(const Variant& a, const Variant& b, bool caseInsensitive,
                                 bool partial) {
  try {
    if (a.IsStr() || b.IsStr()) {
      if (a.IsStr() && b.IsStr()) {
        std::string x = ToEngineText(a.AsString()), y = ToEngineText(b.AsString());
        if (partial && !y.empty() && y.back() == '*') {
          y.pop_back();
          if (x.size() > y.size()) x.resize(y.size());
        }
        const int r = caseInsensitive ? AnsiCompareText(x, y) : AnsiCompareStr(x, y);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
      }
      // A text against a number, date or Boolean: the text takes that kind.
      const Variant& typed = a.IsStr() ? b : a;
      const Variant& text = a.IsStr() ? a : b;
      const Variant converted = text.AsType(typed.VarType());
      return a.IsStr() ? CompareValues(converted, typed, false, false)
                       : CompareValues(typed, converted, false, false);
    }
    if (a.VarType() == varBoolean || b.VarType() == varBoolean) {
      const bool x = a.AsBoolean(), y = b.AsBoolean();
      return x == y ? 0 : (x ? 1 : -1);
    }
    if (a.IsOrdinal() && b.IsOrdinal()) {
      const auto x = a.AsInt64(), y = b.AsInt64();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.AsDouble(), y = b.AsDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  } catch (const Exception&) {
    return std::nullopt;
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

bool Truth(const Node& n, TFilterOptions options);

bool IsNullLiteral(const Node& n) {
  return n.kind == Node::kLiteral && n.value.IsEmptyOrNull();
}

bool CompareNode(const Node& n, TFilterOptions options) {
  // Only the word NULL makes "=" and "<>" a test for null; a null value
  // (a field's) makes every comparison false, "<>" as much as "=".
  if (IsNullLiteral(*n.left) || IsNullLiteral(*n.right)) {
    const Node& other = IsNullLiteral(*n.right) ? *n.left : *n.right;
    const bool isNull = ValueOf(other).IsEmptyOrNull();
    if (n.op == "=") return isNull;
    if (n.op == "<>") return !isNull;
    return false;
  }
  const Variant a = ValueOf(*n.left), b = ValueOf(*n.right);
  if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return false;
  const bool partial = !options.Contains(foNoPartialCompare) && n.op == "=";
  const auto r = CompareValues(a, b, options.Contains(foCaseInsensitive), partial);
  if (!r) return false;
  const int c = *r;
  if (n.op == "=") return c == 0;
  if (n.op == "<>") return c != 0;
  if (n.op == "<") return c < 0;
  if (n.op == ">") return c > 0;
  if (n.op == "<=") return c <= 0;
  return c >= 0;
}

bool Truth(const Node& n, TFilterOptions options) {
  switch (n.kind) {
    case Node::kAnd:
      return Truth(*n.left, options) && Truth(*n.right, options);
    case Node::kOr:
      return Truth(*n.left, options) || Truth(*n.right, options);
    case Node::kNot:
      return !Truth(*n.left, options);
    case Node::kIsNull:
      return ValueOf(*n.left).IsEmptyOrNull() != n.negate;
    case Node::kLike: {
      const Variant a = ValueOf(*n.left), b = ValueOf(*n.right);
      if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return false;
      try {
        const bool m = WildcardMatch(
            ToEngineText(a.AsString()), ToEngineText(b.AsString()), WildcardStyle::SQL, "",
            options.Contains(foCaseInsensitive) ? TextCase::Ignore : TextCase::Sensitive);
        return m != n.negate;
      } catch (const Exception&) {
        return false;
      }
    }
    case Node::kCompare:
      return CompareNode(n, options);
    case Node::kField:
    case Node::kLiteral: {
      const Variant v = ValueOf(n);
      if (v.IsEmptyOrNull()) return false;
      try {
        return v.AsBoolean();
      } catch (const Exception&) {
        return false;
      }
    }
  }
  return false;
}

}  // namespace

TFilterExpression::TFilterExpression(const std::string& text, const TDataSet& dataSet,
                                     TFilterOptions options)
    : options_(options) {
  Parser parser(text, dataSet);
  root_ = parser.Parse();
}

TFilterExpression::~TFilterExpression() = default;

bool TFilterExpression::Evaluate() const {
  return root_ != nullptr && Truth(*root_, options_);
}

}  // namespace vortaq::db
