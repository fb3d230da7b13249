// The Filter text of an in-memory dataset: parsed once against the
// dataset's fields, then evaluated on each record while the dataset shows
// that record to its fields (state dsFilter).
//
// Grammar (keywords in any case):
//   expr    := and { OR and }
//   and     := not { AND not }
//   not     := NOT not | compare
//   compare := operand [ ( = | <> | != | < | > | <= | >= ) operand
//                      | [NOT] LIKE operand | IS [NOT] NULL ]
//   operand := field | [field name] | 'text' | "text" | number | - number
//            | NULL | TRUE | FALSE | ( expr )
// A literal compared with a field takes the field's kind (a date text is
// read as a date). "= NULL" and "<> NULL" (the word NULL on either side)
// test for null; any other comparison with a null value is false, "<>" and
// LIKE and NOT LIKE included, as is one whose values do not convert. NOT
// turns such a false into true: "not (x = 5)" holds for a null x. Texts compare under the user's locale, ignoring case with
// foCaseInsensitive; a text literal ending in "*" matches by prefix unless
// foNoPartialCompare. LIKE takes "%" and "_".
// A text that does not parse, nests deeper than 200 or holds more than 2000
// terms raises "Filter error: %s at position %s"; an unknown name raises
// "Field '%s' not found".
#pragma once

#include <memory>
#include <string>

#include "db/fields/field_types.h"

namespace vortaq::db {

class TDataSet;

class TFilterExpression {
 public:
  TFilterExpression(const std::string& text, const TDataSet& dataSet, TFilterOptions options);
  ~TFilterExpression();
  TFilterExpression(const TFilterExpression&) = delete;
  TFilterExpression& operator=(const TFilterExpression&) = delete;

  // True when the record the fields now read passes.
  bool Evaluate() const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
  TFilterOptions options_;
};

}  // namespace vortaq::db
