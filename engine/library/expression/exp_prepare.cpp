// Preparation of verified trees for evaluation, and constant folding
// (exp_prepare.h).
//
// The new tree is built node by node beside the given one: a node is copied
// (TExpToken::Copy, its links cleared), its operands are prepared or folded
// and linked in as soon as they exist, so a failure part way frees exactly
// what was built. Folding evaluates a deep copy of the subtree, so the
// given tree keeps its values too. Parent links (UpperExpToken) of the new
// tree name its own nodes.
//
// A subtree inside an IF, IFNULL, COALESCE or CASE branch that evaluation
// may skip is folded only when folding succeeds; one whose computation
// fails (SQRT(-1), a division by zero) stays as written, so that it fails
// when, and only when, a record takes that branch, as unprepared.
//
// Two cases where the plain rules would give wrong answers are mended
// here: the condition and result lists of a CASE are never folded as a
// whole (they compute nothing themselves; their entries are folded one by
// one), and a LIKE becomes a partial comparison only with the unescaped
// literal prefix of its pattern, so escape characters never end up in the
// compared text.
#include "library/expression/exp_prepare.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "exp_value_access.h"
#include "library/expression/exp_convert.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_operators.h"
#include "library/expression/exp_tree.h"

namespace vortaq {

using namespace expvalue;

namespace {

bool IsComparisonOperator(TExpOperator op) {
  return op >= eoEQ && op <= eoLE;
}

// A new node with every property of Source and no links.
TExpTokenTreePtr CopyNode(const TExpToken& Source) {
  TExpTokenTreePtr node(new TExpToken);
  node->Copy(Source);
  node->UpperExpToken = nullptr;
  node->LeftExpToken = nullptr;
  node->RightExpToken = nullptr;
  node->ArgumentExpTokens.clear();
  return node;
}

TExpToken* Adopt(TExpToken& Parent, TExpTokenTreePtr Child) {
  if (Child != nullptr) Child->UpperExpToken = &Parent;
  return Child.release();
}

void SetLeft(TExpToken& Parent, TExpTokenTreePtr Child) {
  Parent.LeftExpToken = Adopt(Parent, std::move(Child));
}

void SetRight(TExpToken& Parent, TExpTokenTreePtr Child) {
  Parent.RightExpToken = Adopt(Parent, std::move(Child));
}

void AddArgument(TExpToken& Parent, TExpTokenTreePtr Child) {
  Parent.ArgumentExpTokens.push_back(nullptr);
  Parent.ArgumentExpTokens.back() = Adopt(Parent, std::move(Child));
}

// A Boolean constant true, standing for a comparison that always holds.
TExpTokenTreePtr TrueConstant() {
  TExpTokenTreePtr node(new TExpToken);
  node->TokenType = etCONST;
  node->TokenLiteral = "TRUE";
  node->DataType = ftBoolean;
  node->SetDataSize(2);
  Store<std::uint16_t>(node->Value(), 1);
  return node;
}

// Node (an = or <> comparison) always holds (=) or never holds (<>): both
// operands become the constant true.
void MakeConstantComparison(TExpToken& Node) {
  FreeExpTokenTree(Node.LeftExpToken);
  FreeExpTokenTree(Node.RightExpToken);
  Node.TokenType = etBINARY;
  Node.PartialLength = 0;
  SetLeft(Node, TrueConstant());
  SetRight(Node, TrueConstant());
}

// A string constant cut to its first Length characters.
void CutConstant(TExpToken& Constant, std::string_view Text) {
  const auto length = static_cast<std::int32_t>(Text.size());
  std::string kept(Text);
  Constant.SetDataSize(length + 1);
  std::uint8_t* p = Room(Constant, length + 1);
  std::memcpy(p, kept.data(), kept.size());
  p[length] = 0;
}

// The literal prefix that a LIKE pattern tests: its characters, escapes
// removed, up to the first unescaped "%", when only unescaped "%" follow.
// False for a pattern with a "_" wildcard, with a "%" that more literal
// text follows, with no "%" at all (an exact match) or ending in a bare
// escape.
bool LikePatternPrefix(std::string_view Pattern, char Escape, std::string& Prefix) {
  Prefix.clear();
  std::size_t i = 0;
  for (; i < Pattern.size(); ++i) {
    const char c = Pattern[i];
    if (Escape != 0 && c == Escape) {
      if (++i == Pattern.size()) return false;
      Prefix += Pattern[i];
    } else if (c == '%') {
      break;
    } else if (c == '_') {
      return false;
    } else {
      Prefix += c;
    }
  }
  if (i == Pattern.size()) return false;
  for (; i < Pattern.size(); ++i) {
    if (Pattern[i] != '%') return false;
  }
  return true;
}

// Where Source's value lies against Converted, its conversion, by the
// evaluator's own comparison: 1 above, -1 below, 0 equal or not ordered.
// Judged the way evaluation will judge the unconverted value, so a
// comparison with the converted constant can give the same answers.
std::int8_t SideOfConversion(const TExpToken& Source, const TExpToken& Converted,
                             TLocaleID Locale) {
  TExpToken verdict;
  verdict.DataType = ftBoolean;
  verdict.SetDataSize(2);
  EvaluateBinaryOperator(eoGT, Source, Converted, Locale, verdict);
  if (IsTrue(verdict)) return 1;
  EvaluateBinaryOperator(eoLT, Source, Converted, Locale, verdict);
  return IsTrue(verdict) ? -1 : 0;
}

bool IsCaseListToken(const TExpToken* Token) {
  return Token != nullptr && Token->TokenType == etFUNC &&
         (Token->TokenOperator == eoCASEOPTION || Token->TokenOperator == eoCASERESULT);
}

class TPreparer {
 public:
  TPreparer(std::intptr_t ClientData, pEvaluateFieldCallback FieldCallback, TLocaleID Locale,
            TPrepareOptions Options)
      : FClientData(ClientData),
        FFieldCallback(FieldCallback),
        FLocale(Locale),
        FOptions(Options) {}

  TExpTokenTreePtr Prepare(const TExpToken* Token) {
    if (Token == nullptr) return nullptr;
    switch (Token->TokenType) {
      case etUNARY:
        if (!ExpTokenHasFields(Token->LeftExpToken)) return Fold(*Token, Token);
        return CopyWithOperands(*Token);
      case etBINARY:
        if (IsComparisonOperator(Token->TokenOperator)) return PrepareComparison(*Token);
        return CopyWithOperands(*Token);
      case etEXTBINARY:
        return PrepareExtBinary(*Token);
      case etFUNC:
        return PrepareFunction(*Token);
      case etFIELD:
      case etCONST:
        return CopyNode(*Token);
      default:
        // The verified trees that callers prepare hold none of these; an
        // already prepared comparison is taken over as it stands rather
        // than lost.
        return TExpTokenTreePtr(CopyExpTokenTree(Token));
    }
  }

 private:
  // Subtree computed into a constant of Target's type. Inside a branch that
  // evaluation may never take, a failure is not the preparation's: the
  // subtree stays as written and fails only when it is evaluated.
  TExpTokenTreePtr Fold(const TExpToken& Target, const TExpToken* Subtree) {
    if (Subtree == nullptr) return nullptr;
    TExpTokenTreePtr scratch(CopyExpTokenTree(Subtree));
    if (FConditional == 0) {
      return TExpTokenTreePtr(
          CreateConstExpToken(Target, *scratch, nullptr, FClientData, FFieldCallback, FLocale));
    }
    try {
      return TExpTokenTreePtr(
          CreateConstExpToken(Target, *scratch, nullptr, FClientData, FFieldCallback, FLocale));
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      return TExpTokenTreePtr(CopyExpTokenTree(Subtree));
    }
  }

  // Whether argument Index of Function is evaluated only on some records:
  // the branches of IF and IFNULL, what follows the first value of
  // COALESCE, every WHEN but the first and every result of a CASE.
  static bool IsConditionalArgument(const TExpToken& Function, std::size_t Index) {
    switch (Function.TokenOperator) {
      case eoIF:
      case eoIFNULL:
      case eoCOALESCE:
      case eoCASEOPTION:
        return Index >= 1;
      case eoCASERESULT:
        return true;
      default:
        return false;
    }
  }

  // Prepared when it names a column, else folded to Target's type.
  TExpTokenTreePtr PrepareOrFold(const TExpToken& Target, const TExpToken* Subtree) {
    if (Subtree == nullptr) return nullptr;
    if (ExpTokenHasFields(Subtree)) return Prepare(Subtree);
    return Fold(Target, Subtree);
  }

  TExpTokenTreePtr PrepareOrFoldOwnType(const TExpToken* Subtree) {
    return Subtree == nullptr ? nullptr : PrepareOrFold(*Subtree, Subtree);
  }

  // Unary with a column inside, and the operators that are not
  // comparisons: each operand prepared or folded to its own type.
  TExpTokenTreePtr CopyWithOperands(const TExpToken& Token) {
    TExpTokenTreePtr node = CopyNode(Token);
    SetLeft(*node, PrepareOrFoldOwnType(Token.LeftExpToken));
    SetRight(*node, PrepareOrFoldOwnType(Token.RightExpToken));
    return node;
  }

  // UPPER(column) against UPPER(...), or LOWER against LOWER.
  static bool IsCasePair(const TExpToken* Left, const TExpToken* Right) {
    return IsCaseFunctionOfField(Left) && Right != nullptr && Right->TokenType == etFUNC &&
           Right->TokenOperator == Left->TokenOperator;
  }

  TExpTokenTreePtr PrepareComparison(const TExpToken& Token) {
    TExpTokenTreePtr node = CopyNode(Token);
    if (IsCasePair(Token.LeftExpToken, Token.RightExpToken)) node->CaseInsensitive = true;
    SetLeft(*node, Prepare(Token.LeftExpToken));
    if (Token.LeftExpToken != nullptr) {
      SetRight(*node, PrepareOrFold(*Token.LeftExpToken, Token.RightExpToken));
    } else {
      SetRight(*node, PrepareOrFoldOwnType(Token.RightExpToken));
    }
    if (node->TokenOperator == eoEQ || node->TokenOperator == eoNE) PrepareStringEquality(*node);
    return node;
  }

  // = and <> against a string constant: case-insensitive equality when
  // asked for, and a trailing "*" as a prefix test unless kept literal.
  void PrepareStringEquality(TExpToken& Node) {
    TExpToken* constant = Node.RightExpToken;
    if (constant == nullptr || constant->TokenType != etCONST || constant->DataType != ftString) {
      return;
    }
    const std::string_view text = Text(*constant);
    const bool wildcard = IsTrailingWildcardPattern(text, '*', 0);
    if (!FOptions.CaseInsensitive && !wildcard) return;
    Node.TokenType = etCOMPARE;
    Node.CaseInsensitive = FOptions.CaseInsensitive;
    Node.PartialLength = 0;
    if (!wildcard || FOptions.NoPartialCompare) return;
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == '*') --n;
    if (n == 0) return MakeConstantComparison(Node);
    Node.PartialLength = static_cast<std::int32_t>(n);
    CutConstant(*constant, text.substr(0, n));
  }

  TExpTokenTreePtr PrepareExtBinary(const TExpToken& Token) {
    TExpTokenTreePtr node = CopyNode(Token);
    TExpToken* value = Token.GetArgumentExpToken(0);
    switch (Token.TokenOperator) {
      case eoLIKE:
      case eoNOTLIKE:
        return PrepareLike(Token, std::move(node));
      case eoIN:
      case eoNOTIN:
      case eoBETWEEN:
      case eoNOTBETWEEN: {
        if (IsCaseFunctionOfField(value)) {
          bool all = true;
          for (std::size_t i = 1; i < Token.ArgumentCount(); ++i) {
            all = all && IsCasePair(value, Token.GetArgumentExpToken(i));
          }
          node->CaseInsensitive = all;
        }
        AddArgument(*node, Prepare(value));
        for (std::size_t i = 1; i < Token.ArgumentCount(); ++i) {
          const TExpToken* argument = Token.GetArgumentExpToken(i);
          AddArgument(*node, value != nullptr ? PrepareOrFold(*value, argument)
                                              : PrepareOrFoldOwnType(argument));
        }
        return node;
      }
      case eoSUBIN:
      case eoNOTSUBIN:
        AddArgument(*node, Prepare(value));
        AddArgument(*node, Prepare(Token.GetArgumentExpToken(1)));
        return node;
      default:
        return node;
    }
  }

  TExpTokenTreePtr PrepareLike(const TExpToken& Token, TExpTokenTreePtr Node) {
    const TExpToken* value = Token.GetArgumentExpToken(0);
    const TExpToken* pattern = Token.GetArgumentExpToken(1);
    const TExpToken* escape = Token.GetArgumentExpToken(2);
    if (IsCasePair(value, pattern)) Node->CaseInsensitive = true;
    AddArgument(*Node, Prepare(value));
    AddArgument(*Node,
                value != nullptr ? PrepareOrFold(*value, pattern) : PrepareOrFoldOwnType(pattern));
    if (escape != nullptr) AddArgument(*Node, Prepare(escape));

    // The escape character must be known now: a computed escape keeps the
    // predicate as it is.
    const TExpToken* preparedEscape = Node->GetArgumentExpToken(2);
    if (preparedEscape != nullptr && preparedEscape->TokenType != etCONST) return Node;
    const std::string_view escapeText = preparedEscape != nullptr ? Text(*preparedEscape) : "";
    const char escapeChar = escapeText.empty() ? '\0' : escapeText.front();

    TExpToken* preparedPattern = Node->GetArgumentExpToken(1);
    if (preparedPattern == nullptr || preparedPattern->TokenType != etCONST ||
        preparedPattern->DataType != ftString || preparedPattern->IsNull) {
      return Node;
    }
    const std::string_view text = Text(*preparedPattern);
    std::string prefix;
    if (!IsTrailingWildcardPattern(text, '%', escapeChar) ||
        text.find('_') != std::string_view::npos || !LikePatternPrefix(text, escapeChar, prefix)) {
      return Node;
    }

    Node->TokenType = etCOMPARE;
    Node->TokenOperator = Token.TokenOperator == eoLIKE ? eoEQ : eoNE;
    Node->LeftExpToken = Node->ArgumentExpTokens[0];
    Node->RightExpToken = Node->ArgumentExpTokens[1];
    TExpToken* droppedEscape = Node->ArgumentCount() > 2 ? Node->ArgumentExpTokens[2] : nullptr;
    Node->ArgumentExpTokens.clear();
    FreeExpTokenTree(droppedEscape);
    if (prefix.empty()) {
      MakeConstantComparison(*Node);
    } else {
      Node->PartialLength = static_cast<std::int32_t>(prefix.size());
      CutConstant(*Node->RightExpToken, prefix);
    }
    return Node;
  }

  TExpTokenTreePtr PrepareFunction(const TExpToken& Token) {
    TExpTokenTreePtr node = CopyNode(Token);
    for (std::size_t i = 0; i < Token.ArgumentCount(); ++i) {
      const TExpToken* argument = Token.GetArgumentExpToken(i);
      const bool conditional = IsConditionalArgument(Token, i);
      if (conditional) ++FConditional;
      try {
        // The lists of a CASE compute nothing themselves: their entries are
        // prepared or folded one by one, never the list as a whole.
        if (IsCaseListToken(argument)) {
          AddArgument(*node, PrepareFunction(*argument));
        } else {
          AddArgument(*node, PrepareOrFoldOwnType(argument));
        }
      } catch (...) {
        if (conditional) --FConditional;
        throw;
      }
      if (conditional) --FConditional;
    }
    return node;
  }

  std::intptr_t FClientData;
  pEvaluateFieldCallback FFieldCallback;
  TLocaleID FLocale;
  TPrepareOptions FOptions;
  // How many branches that evaluation may skip enclose the current node.
  int FConditional = 0;
};

}  // namespace

TExpToken* PrepareExpTokenTree(const TExpToken* Token, std::intptr_t ClientData,
                               pEvaluateFieldCallback FieldCallback, TLocaleID Locale,
                               TPrepareOptions Options) {
  TPreparer preparer(ClientData, FieldCallback, Locale, Options);
  return preparer.Prepare(Token).release();
}

TExpToken* CreateConstExpToken(const TExpToken& Target, TExpToken& Source,
                               const std::uint8_t* RecordData, std::intptr_t ClientData,
                               pEvaluateFieldCallback FieldCallback, TLocaleID Locale) {
  TExpTokenTreePtr node(new TExpToken);
  node->TokenType = etCONST;
  EvaluateExpToken(&Source, RecordData, ClientData, FieldCallback, Locale);
  node->CopyValue(Source);
  if (node->DataType == ftString || node->DataType == Target.DataType) return node.release();

  bool overflow = false;
  if (!node->IsNull) {
    // Room for the widest fixed form (a BCD) and for Target's size; a pair
    // that ConvertConstValue does not know leaves zeros.
    const std::size_t size =
        Target.DataSize() > 64 ? static_cast<std::size_t>(Target.DataSize()) : 64;
    std::vector<std::uint8_t> converted(size, 0);
    ConvertConstValue(Source.DataType, Bytes(Source), Target.DataType, overflow, converted.data(),
                      Target.DataDecimals);
    node->SetDataSize(Target.DataSize());
    if (Target.DataSize() > 0) {
      std::memcpy(Room(*node, Target.DataSize()), converted.data(),
                  static_cast<std::size_t>(Target.DataSize()));
    }
  }
  node->DataType = Target.DataType;
  node->SubType = Target.SubType;
  node->SetDataSize(Target.DataSize());
  node->DataDecimals = Target.DataDecimals;
  node->InvalidSide = 0;
  if (!node->IsNull) node->InvalidSide = SideOfConversion(Source, *node, Locale);
  if (overflow || node->InvalidSide != 0) node->InvalidValue = true;
  return node.release();
}

bool IsTrailingWildcardPattern(std::string_view Text, char Wildcard, char Escape) {
  if (Text.empty()) return false;
  const std::size_t last = Text.size() - 1;
  if (Text.front() == Wildcard && Escape != Wildcard) {
    return Text.find_first_not_of(Wildcard) == std::string_view::npos;
  }
  std::size_t q = Text.find(Wildcard);
  if (q == std::string_view::npos) return false;
  if (q == last) return Text.size() <= 2 || Text[q - 1] != Escape;
  for (;;) {
    // q is not the last character: it may stand before another wildcard,
    // or be escaped; any other wildcard in the middle ends the test.
    const bool passes = Text[q + 1] == Wildcard || (q >= 2 && Text[q - 1] == Escape);
    if (!passes) return false;
    const std::size_t next = Text.find(Wildcard, q + 1);
    if (next == std::string_view::npos) return false;
    if (next == last) return next >= 2 && Text[next - 1] != Escape;
    q = next;
  }
}

}  // namespace vortaq
