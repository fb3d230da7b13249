// Calls of custom functions: what the application receives (definitions,
// names, indicator bytes, values, memo references) and what it can answer.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/data_types.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_functions.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_token.h"

namespace vortaq {
namespace {
namespace exp_functions_custom_test {

// The engine's call bridge: one declared function, each call recorded.
class FakeEngine : public TExpEngineServices {
 public:
  // Chooses how CustomFunction ends: with the bytes of reply, with false, or with an exception.
  enum class Answer { Bytes, Nothing, Throw };

  FakeEngine() {
    definition_.FunctionName.Assign("MyFunc");
    definition_.ResultType = ftString;
  }

  // Stores the parameters as a flat run of byte pairs, the type at 2 * i and the subtype at 2 * i
  // + 1. A second parameter of type ftInteger thus lands at indexes 2 and 3.
  void Declare(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> params) {
    definition_.ParamCount = static_cast<std::uint8_t>(params.size());
    int i = 0;
    for (auto [type, subType] : params) {
      definition_.ParamDefinitions[2 * i] = type;
      definition_.ParamDefinitions[2 * i + 1] = subType;
      ++i;
    }
  }

  std::string DataExtension() const override { return ".dat"; }
  // Positions count from 1, so position 0 finds nothing.
  const TFunctionDefinition* GetFunctionDefinitionByPos(std::uint16_t i) const override {
    return i == 1 ? &definition_ : nullptr;
  }
  // Ignores case by raising the wanted name to capitals, so "myFunc" is found. The pointer
  // returned is to a member: it stays valid as long as this object, and a later Declare changes
  // what it points at.
  const TFunctionDefinition* GetFunctionDefinitionByName(std::string_view wanted) const override {
    std::string upper(wanted);
    // The cast to unsigned char is required: toupper is undefined for a negative char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "MYFUNC" ? &definition_ : nullptr;
  }

  // Copies everything out of the call before answering, so the tests can look at it after the
  // evaluation has returned, whatever became of the buffers behind the pointers. Because recording
  // comes first, a call that throws or returns false is counted too.
  bool CustomFunction(const TCustomFunctionCall& call, std::vector<std::uint8_t>& result) override {
    ++calls;
    name = std::string(call.FunctionName);
    resultType = call.ResultType;
    definitions.assign(call.ParamDefinitions, call.ParamDefinitions + call.ParamCount);
    // The value buffer comes without a length; it is worked out from the definitions as one
    // indicator byte plus DataSize for each parameter. Sizes 9, 4, 5 and 4 make 26 bytes.
    std::size_t total = 0;
    for (const TFieldDefinition& d : definitions) total += d.DataSize + 1u;
    values.assign(call.ParamValues, call.ParamValues + total);
    // Keeps only the last call's blobs, which lets a test expect one blob on every turn of a loop.
    blobs.clear();
    for (const TFunctionArgBlob& b : call.Blobs) {
      blobs.emplace_back(reinterpret_cast<const char*>(b.Data), b.Length);
    }
    switch (answer) {
      case Answer::Throw:
        throw std::runtime_error("the application failed");
      case Answer::Nothing:
        return false;
      case Answer::Bytes:
        result = reply;
        return true;
    }
    return false;
  }

  Answer answer = Answer::Bytes;
  std::vector<std::uint8_t> reply{'o', 'k', 0};
  int calls = 0;
  std::string name;
  std::uint8_t resultType = 0;
  std::vector<TFieldDefinition> definitions;
  std::vector<std::uint8_t> values;
  std::vector<std::string> blobs;

 private:
  TFunctionDefinition definition_{};
};

// Only the table name matters to these tests: it becomes the prefix in "Customers_Name_1". The
// other answers just satisfy the interface.
class FakeCursor : public TExpCursorServices {
 public:
  bool TextSearch(const TTextSearchRequest&) override { return false; }
  std::int32_t TextOccurs(const TTextSearchRequest&) override { return 0; }
  std::int32_t GetLastAutoIncID() override { return 0; }
  std::int32_t GetRecordCount() override { return 0; }
  std::string CursorTableName() const override { return "Customers"; }
};

// SetDataSize comes before Value() so that the token has room for the bytes. Nothing is copied for
// a size of zero, so bytes may then be null.
TExpToken* Value(std::uint8_t type, std::uint8_t subType, const void* bytes, std::int32_t size) {
  auto* t = new TExpToken;
  t->TokenType = etCONST;
  t->DataType = type;
  t->SubType = subType;
  t->SetDataSize(size);
  if (size > 0) std::memcpy(t->Value(), bytes, static_cast<std::size_t>(size));
  return t;
}

// The size includes the closing zero: "ab  " makes 5 bytes.
TExpToken* Text(const std::string& s, std::uint8_t subType = 0) {
  return Value(ftString, subType, s.c_str(), static_cast<std::int32_t>(s.size() + 1));
}

TExpToken* Integer(std::int32_t v) {
  return Value(ftInteger, 0, &v, 4);
}

// A column whose value the field callback below serves from a map.
TExpToken* Column(const char* name, TExpHostObject* source) {
  auto* t = new TExpToken;
  t->TokenType = etFIELD;
  t->FieldName.Assign(name);
  t->DataType = ftString;
  // May be null; the parameter's name is then built from the token's SourceAlias instead of a
  // cursor's table name.
  t->DataSource = source;
  return t;
}

// clientData is the address of the fixture's column map, cast to an integer by Evaluate. A column
// missing from the map makes at() throw.
bool ServeColumn(std::intptr_t clientData, const std::uint8_t*, TExpToken* token) {
  const auto& columns = *reinterpret_cast<const std::map<std::string, std::string>*>(clientData);
  const std::string& v = columns.at(token->FieldName.Str());
  // Set before Value() is asked for, since the text may be longer than what the token held.
  token->SetDataSize(static_cast<std::int32_t>(v.size() + 1));
  std::memcpy(token->Value(), v.c_str(), v.size() + 1);
  return true;
}

class CustomFunctionCall : public ::testing::Test {
 protected:
  void SetUp() override { SetExpEngineServices(&engine_); }
  // Takes the pointer out before engine_ is destroyed with the fixture, so no later evaluation can
  // reach a dead engine.
  void TearDown() override { SetExpEngineServices(nullptr); }

  // Builds a call whose name differs in case from the declared "MyFunc" and whose result has a
  // declared size of 10 bytes, which a successful evaluation replaces with the size of the answer.
  TExpTokenTreePtr Call(std::initializer_list<TExpToken*> args) {
    TExpTokenTreePtr node(new TExpToken);
    node->TokenType = etFUNC;
    node->TokenOperator = eoCUSTOMFUNC;
    node->TokenLiteral = "myFunc";
    node->DataType = ftString;
    node->SetDataSize(10);
    for (TExpToken* a : args) node->ArgumentExpTokens.push_back(a);
    return node;
  }

  // No record is passed, because ServeColumn takes its values from columns_ and ignores the record
  // pointer.
  void Evaluate(TExpToken* node) {
    EvaluateExpToken(node, nullptr, reinterpret_cast<std::intptr_t>(&columns_), ServeColumn, 0);
  }

  FakeEngine engine_;
  FakeCursor cursor_;
  // The three trailing blanks are there to be trimmed on the way to the application.
  std::map<std::string, std::string> columns_{{"Name", "Smith   "}};
};

TEST_F(CustomFunctionCall, DescribesEachArgumentAndItsValue) {
  engine_.Declare({{ftString, 0}, {ftInteger, 0}, {ftString, fstFixedChar}, {ftString, 0}});
  TExpTokenTreePtr call =
      Call({Column("Name", &cursor_), Integer(42), Text("ab  ", fstFixedChar), Text("   ")});
  Evaluate(call.get());

  ASSERT_EQ(engine_.calls, 1);
  EXPECT_EQ(engine_.name, "MYFUNC");
  EXPECT_EQ(engine_.resultType, ftString);
  ASSERT_EQ(engine_.definitions.size(), 4u);
  const auto& d = engine_.definitions;
  // A column is named by table, column and position; other arguments by "Param_" and position,
  // counted from 1.
  EXPECT_EQ(d[0].FieldName.Str(), "Customers_Name_1");
  EXPECT_EQ(d[1].FieldName.Str(), "Param_2");
  EXPECT_EQ(d[3].FieldName.Str(), "Param_4");
  // Sizes as they stand before trimming, zero included: "Smith   " is 8 + 1 = 9 although the value
  // passed is only "Smith".
  const std::uint16_t sizes[] = {9, 4, 5, 4};
  std::uint16_t offset = 0;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Packed fields are read by value, never bound to references.
    const std::uint16_t number = d[i].FieldNum, size = d[i].DataSize, at = d[i].Offset;
    EXPECT_EQ(number, i + 1);
    EXPECT_EQ(size, sizes[i]);
    EXPECT_EQ(at, offset);
    // The extra byte is the null indicator in front of each value, which puts the offsets at 0,
    // 10, 15 and 21.
    offset = static_cast<std::uint16_t>(offset + sizes[i] + 1);
  }
  EXPECT_EQ(d[1].DataType, ftInteger);
  EXPECT_EQ(d[2].SubType, fstFixedChar);

  const std::uint8_t* v = engine_.values.data();
  // "Smith   " loses its blanks; CHAR keeps them; all blanks is null.
  EXPECT_EQ(v[d[0].Offset], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(v + d[0].Offset + 1), "Smith");
  EXPECT_EQ(v[d[1].Offset], 1);
  std::int32_t n = 0;
  // Copied rather than read through a pointer: the integer begins at byte 11 and need not be
  // aligned.
  std::memcpy(&n, v + d[1].Offset + 1, 4);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(v[d[2].Offset], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(v + d[2].Offset + 1), "ab  ");
  EXPECT_EQ(v[d[3].Offset], 0);

  EXPECT_FALSE(call->IsNull);
  EXPECT_STREQ(call->ValueText(), "ok");
  // The size follows the three bytes of the reply, not the 10 declared for the node.
  EXPECT_EQ(call->DataSize(), 3);
}

TEST_F(CustomFunctionCall, LongTextsAndNullsAndLongNames) {
  engine_.Declare({{ftString, 0}, {ftInteger, 0}, {ftString, 0}, {ftString, 0}});
  const std::string text512(512, 'x');
  // The different last character would show a text cut at 512.
  const std::string text513 = std::string(512, 'y') + "z";
  TExpToken* nullInteger = Integer(7);
  // The value 7 stays in the token, so the indicator has to come from IsNull and not from the
  // bytes.
  nullInteger->IsNull = true;
  const std::string longName(70, 'N');
  columns_[longName] = "v";
  TExpTokenTreePtr call =
      Call({Text(text512), nullInteger, Text(text513), Column(longName.c_str(), nullptr)});
  call->ArgumentExpTokens[3]->SourceAlias.Assign("T");
  Evaluate(call.get());

  ASSERT_EQ(engine_.calls, 1);
  const auto& d = engine_.definitions;
  // 512 characters stay a string; 513 become a memo reference.
  EXPECT_EQ(d[0].DataType, ftString);
  EXPECT_EQ(std::uint16_t{d[0].DataSize}, 513);
  EXPECT_EQ(d[2].DataType, ftBlob);
  EXPECT_EQ(d[2].SubType, fstMemo);
  EXPECT_EQ(std::uint16_t{d[2].DataSize}, 8);
  // After the indicator byte the reference holds a 4-byte length and a 4-byte id. The length
  // leaves out the closing zero, and the ids count from 1, so id 1 is blobs[0].
  const std::uint8_t* ref = engine_.values.data() + d[2].Offset + 1;
  std::uint32_t length = 0, id = 0;
  std::memcpy(&length, ref, 4);
  std::memcpy(&id, ref + 4, 4);
  EXPECT_EQ(length, 513u);
  ASSERT_EQ(id, 1u);
  ASSERT_EQ(engine_.blobs.size(), 1u);
  EXPECT_EQ(engine_.blobs[0], text513);
  EXPECT_EQ(engine_.values[d[2].Offset], 1);
  // A null argument's indicator is 0; a column name is cut to 60.
  EXPECT_EQ(engine_.values[d[1].Offset], 0);
  // "T_" and 58 of the 70 letters fill the 60 characters, so the position that usually ends the
  // name is cut off.
  EXPECT_EQ(d[3].FieldName.Str(), ("T_" + longName).substr(0, 60));
}

// A BLOB goes by reference with all its bytes: a memo without its counted
// zero, a binary BLOB whole (its last byte is data, zero or not).
TEST_F(CustomFunctionCall, BlobsGoWithAllTheirBytes) {
  struct Case {
    std::uint8_t subType;
    std::string bytes;  // the value as it stands, DataSize bytes
    std::string passed;
  };
  // The strings are built with explicit lengths because some contain a zero. The first and third
  // both end in one: the memo passes 4 of its 5 bytes, the graphic keeps all 3.
  const Case cases[] = {
      {fstMemo, std::string("memo\0", 5), "memo"},
      {fstGraphic, std::string("\x01\x02\x03", 3), std::string("\x01\x02\x03", 3)},
      {fstGraphic, std::string("ab\0", 3), std::string("ab\0", 3)},
      {fstNone, std::string("\xFF", 1), std::string("\xFF", 1)},
  };
  engine_.Declare({{ftBlob, 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.subType));
    TExpTokenTreePtr call =
        Call({Value(ftBlob, c.subType, c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()))});
    Evaluate(call.get());
    ASSERT_EQ(engine_.blobs.size(), 1u);
    EXPECT_EQ(engine_.blobs[0], c.passed);
    const auto& d = engine_.definitions;
    std::uint32_t length = 0;
    std::memcpy(&length, engine_.values.data() + d[0].Offset + 1, 4);
    EXPECT_EQ(length, c.passed.size());
  }
}

TEST_F(CustomFunctionCall, AFailureOrNoAnswerGivesNull) {
  engine_.Declare({{ftInteger, 0}});
  for (auto answer : {FakeEngine::Answer::Throw, FakeEngine::Answer::Nothing}) {
    engine_.answer = answer;
    TExpTokenTreePtr call = Call({Integer(1)});
    // Leaves old text in the result so that the check below proves the evaluation empties it as
    // well as setting IsNull.
    std::memcpy(call->Value(), "stale", 6);
    Evaluate(call.get());
    EXPECT_TRUE(call->IsNull);
    EXPECT_EQ(call->Value()[0], 0);
  }
  // Both calls reached the application, so the nulls come from its answers and not from a failed
  // lookup.
  EXPECT_EQ(engine_.calls, 2);
}

TEST_F(CustomFunctionCall, AnUnknownFunctionOrNoEngineGivesNull) {
  engine_.Declare({});
  TExpTokenTreePtr unknown = Call({});
  // The engine is installed but declares no such name; the second half has the right name but no
  // engine. The count of 0 at the end covers both.
  unknown->TokenLiteral = "Other";
  Evaluate(unknown.get());
  EXPECT_TRUE(unknown->IsNull);

  SetExpEngineServices(nullptr);
  TExpTokenTreePtr call = Call({});
  Evaluate(call.get());
  EXPECT_TRUE(call->IsNull);
  EXPECT_EQ(engine_.calls, 0);
}

TEST_F(CustomFunctionCall, ATextResultAlwaysEndsInsideTheValue) {
  engine_.Declare({});
  // Three bytes without a closing zero. The buffer is filled with 'x' beforehand, so a missing
  // terminator would show as extra characters; the expected size is 3 + 1 = 4.
  engine_.reply = {'a', 'b', 'c'};
  TExpTokenTreePtr call = Call({});
  call->SetDataSize(1024);
  std::memset(call->Value(), 'x', 1024);
  Evaluate(call.get());
  EXPECT_FALSE(call->IsNull);
  EXPECT_EQ(call->DataSize(), 4);
  EXPECT_STREQ(call->ValueText(), "abc");
}

TEST_F(CustomFunctionCall, TheDefinitionIsLookedUpOnce) {
  engine_.Declare({});
  TExpTokenTreePtr call = Call({});
  Evaluate(call.get());
  // The node itself keeps the definition after its first evaluation. The function is still called
  // every time, hence the two calls expected below.
  const TFunctionDefinition* kept = call->FunctionDefinition;
  EXPECT_NE(kept, nullptr);
  Evaluate(call.get());
  EXPECT_EQ(call->FunctionDefinition, kept);
  EXPECT_EQ(engine_.calls, 2);
}

}  // namespace exp_functions_custom_test
}  // namespace
}  // namespace vortaq
