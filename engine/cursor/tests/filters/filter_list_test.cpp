// Adding, ordering, activating, deactivating and dropping filters, and the
// bitmaps that activation builds.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/locks/lock_file.h"
#include "filters/filter_table.h"
#include "library/expression/exp_tree.h"

namespace vortaq::testing {
namespace {
namespace filter_list_test {

class FilterListTest : public FilterFixture {};

// When Message is given it is compared whole. When it is empty, the test only looks for the words
// "filter expression" in the error text.
struct TBadFilter {
  const char* Text;
  std::string Message;  // empty: any message of the parser or verifier
};

// The first three texts fail while being parsed or verified. The last three are well formed but
// yield a number, a string or NULL rather than a boolean, and share one exact message.
TEST_F(FilterListTest, BadTextsRaiseInvalidFilter) {
  TDataCursor& c = CreateItems("itens");
  const TBadFilter cases[] = {
      {"Nome = ", ""},
      {"Desconhecido = 1", ""},
      {"Nome = 'A' Valor > 5", ""},
      {"Valor + 1", "filter expression must be a boolean expression"},
      {"Nome", "filter expression must be a boolean expression"},
      {"NULL", "filter expression must be a boolean expression"},
  };
  for (const TBadFilter& bad : cases) {
    SCOPED_TRACE(bad.Text);
    const EVORTAQEngineError e = CatchEngineError([&] { AddTextFilter(c, bad.Text); });
    EXPECT_EQ(e.ErrorCode(), VORTAQ_INVALIDFILTER);
    EXPECT_EQ(e.TableName(), "itens");
    if (bad.Message.empty()) {
      EXPECT_NE(e.ErrorMessage().find("filter expression"), std::string::npos) << e.ErrorMessage();
    } else {
      EXPECT_EQ(e.ErrorMessage(), bad.Message);
    }
  }
  // A failed add must leave nothing behind in the list, so after six failures the count is still
  // zero.
  EXPECT_EQ(c.FilterCount(), 0u);

  // With no expression and no callback there is nothing to evaluate, and the add fails with a
  // message of its own.
  const EVORTAQEngineError none = CatchEngineError([&] {
    TFilter* handle = nullptr;
    c.AddFilter(0, nullptr, nullptr, nullptr, {}, handle);
  });
  EXPECT_EQ(none.ErrorCode(), VORTAQ_INVALIDFILTER);
  EXPECT_EQ(none.ErrorMessage(), "invalid filter specified");
}

// The limit counts entries, not distinct texts: 64 copies of the same expression are accepted, and
// the 65th raises an error without changing the list.
TEST_F(FilterListTest, SixtyFourFiltersAndNoMore) {
  TDataCursor& c = CreateItems("itens");
  for (int i = 0; i < 64; ++i) AddTextFilter(c, "Valor > 1");
  EXPECT_EQ(c.FilterCount(), 64u);
  const EVORTAQEngineError e = CatchEngineError([&] { AddTextFilter(c, "Valor > 1"); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_INTERNALLIMIT);
  EXPECT_EQ(c.FilterCount(), 64u);
}

// A filter added without UseExisting goes in front of the reusing ones, and each group keeps its
// order of adding. Here the list grows as r1; a r1; a r1 r2; a b r1 r2. Reusing filters build on
// the results of those before them, so the position matters.
TEST_F(FilterListTest, FiltersThatReuseBitmapsStayBehindTheOthers) {
  TDataCursor& c = CreateItems("itens");
  TAddFilterOptions reuse;
  reuse.UseExisting = true;
  TFilter* r1 = AddTextFilter(c, "Valor > 1", reuse);
  TFilter* a = AddTextFilter(c, "Valor > 2");
  TFilter* r2 = AddTextFilter(c, "Valor > 3", reuse);
  TFilter* b = AddTextFilter(c, "Valor > 4");
  const std::vector<TFilter*> expected{a, b, r1, r2};
  ASSERT_EQ(c.FilterCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(c.GetFilter(i), expected[i]) << i;
}

// Turning a comparison around mirrors its operator, so "5 < Valor" is stored as "Valor > 5" and "5
// >= Valor" as "Valor <= 5". Equality mirrors to itself. Afterwards the field is on the left and
// the constant on the right.
TEST_F(FilterListTest, ConstantOnTheLeftIsTurnedAround) {
  TDataCursor& c = CreateItems("itens");
  struct TCase {
    const char* Text;
    TExpOperator Operator;
  };
  const TCase cases[] = {{"5 < Valor", eoGT},
                         {"5 >= Valor", eoLE},
                         {"5 = Valor", eoEQ},
                         {"Valor < 5", eoLT},
                         {"NOT 5 < Valor", eoGT}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Text);
    // NOT sits above the comparison as a unary token, so the loop goes down the left side until it
    // reaches the comparison. The operator below the NOT is still the mirrored one, not a negated
    // one.
    TExpToken* top = AddTextFilter(c, t.Text)->FilterTokens();
    while (top->TokenType == etUNARY) top = top->LeftExpToken;
    EXPECT_EQ(top->TokenOperator, t.Operator);
    EXPECT_EQ(top->LeftExpToken->TokenType, etFIELD);
    EXPECT_EQ(top->RightExpToken->TokenType, etCONST);
  }
}

// A pattern whose only wildcard is at the end becomes a plain comparison of its leading
// characters: 'AB*' gives length 2 and LIKE 'ABC%' gives 3. NoPartialMatch turns this off for the
// asterisk, leaving length 0. A wildcard at the start or in the middle, as in '%AB%' or 'A_C%',
// keeps the LIKE operator token.
TEST_F(FilterListTest, TextsArePreparedForEvaluation) {
  TDataCursor& c = CreateItems("itens");
  struct TCase {
    const char* Text;
    bool NoPartialMatch;
    TExpTokenType Type;
    std::int32_t PartialLength;
  };
  const TCase cases[] = {
      {"Nome = 'AB*'", false, etCOMPARE, 2},       {"Nome = 'AB*'", true, etCOMPARE, 0},
      {"Nome LIKE 'ABC%'", false, etCOMPARE, 3},   {"Nome LIKE '%AB%'", false, etEXTBINARY, 0},
      {"Nome LIKE 'A_C%'", false, etEXTBINARY, 0},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Text);
    TAddFilterOptions options;
    options.NoPartialMatch = t.NoPartialMatch;
    const TExpToken* top = AddTextFilter(c, t.Text, options)->FilterTokens();
    EXPECT_EQ(int{top->TokenType}, int{t.Type});
    EXPECT_EQ(top->PartialLength, t.PartialLength);
  }
  // The option must reach the comparison token itself, even when both operands are wrapped in
  // UPPER.
  TAddFilterOptions insensitive;
  insensitive.CaseInsensitive = true;
  TDataCursor& d = c;
  const TExpToken* upper =
      AddTextFilter(d, "UPPER(Nome) = UPPER('x')", insensitive)->FilterTokens();
  EXPECT_TRUE(upper->CaseInsensitive);
}

TEST_F(FilterListTest, UnknownHandlesRaiseNoSuchFilterAndNullMeansAll) {
  TDataCursor& c = CreateItems("itens");
  // A second cursor on the same table has its own filter list, so a handle from it is unknown to
  // the first cursor.
  TDataCursor& other = Cursor("itens");
  other.OpenCursor();
  TFilter* foreign = AddTextFilter(other, "Valor > 1");
  TFilter* f1 = AddTextFilter(c, "Valor > 1");
  TFilter* f2 = AddTextFilter(c, "Valor > 2");

  using TOp = void (*)(TDataCursor&, TFilter*);
  // Lambdas without captures convert to plain function pointers, which lets one loop put the same
  // foreign handle through all four operations.
  const TOp ops[] = {
      [](TDataCursor& x, TFilter* h) { x.ActivateFilter(h); },
      [](TDataCursor& x, TFilter* h) { x.DeactivateFilter(h); },
      [](TDataCursor& x, TFilter* h) { x.DropFilter(h); },
      [](TDataCursor& x, TFilter* h) { x.ResetFilter(h, nullptr, 0, nullptr, 0); },
  };
  for (TOp op : ops) {
    EXPECT_EQ(CatchEngineError([&] { op(c, foreign); }).ErrorCode(), VORTAQ_NOSUCHFILTER);
  }
  // The rejected calls, the drop among them, left both of the cursor's own filters in place.
  EXPECT_EQ(c.FilterCount(), 2u);

  c.ActivateFilter(nullptr);
  EXPECT_TRUE(f1->IsActive());
  EXPECT_TRUE(f2->IsActive());
  EXPECT_TRUE(c.FiltersInEffect());
  c.DeactivateFilter(nullptr);
  EXPECT_FALSE(f1->IsActive());
  EXPECT_FALSE(f2->IsActive());
  EXPECT_FALSE(c.FiltersInEffect());
  // Dropping an active filter also ends its effect: f1 is still listed afterwards but inactive, so
  // no filter is in effect.
  c.ActivateFilter(f2);
  c.DropFilter(f2);
  EXPECT_EQ(c.FilterCount(), 1u);
  EXPECT_FALSE(c.FiltersInEffect());
  c.DropFilter(nullptr);
  EXPECT_EQ(c.FilterCount(), 0u);
}

TEST_F(FilterListTest, ActivationSelectsThePassingLiveRecords) {
  TDataCursor& c = CreateItems("itens");
  // Holds the record number of each Id at index Id - 1, so that expectations written in Ids can be
  // turned into bitmap positions.
  std::vector<std::int32_t> numbers;
  for (int i = 1; i <= 40; ++i) {
    TItem item;
    item.Id = i;
    item.Valor = i % 10;
    if (i % 7 != 0) item.Nome = "N" + std::to_string(i);
    numbers.push_back(AddItem(c, item));
  }
  // Both deleted records would satisfy "Valor = 3 OR Valor = 5" and "1 = 1", so a scan that let
  // deleted slots through would show up in those cases.
  DeleteItem(c, numbers[2]);   // Id 3, Valor 3
  DeleteItem(c, numbers[14]);  // Id 15, Valor 5

  struct TCase {
    const char* Text;
    std::set<int> Ids;  // empty: computed below
  };
  // Works out the expected Ids by running a C++ predicate over 1 to 40, leaving out the two
  // deleted ones.
  auto ids = [&](auto Pass) {
    std::set<int> s;
    for (int i = 1; i <= 40; ++i)
      if (i != 3 && i != 15 && Pass(i)) s.insert(i);
    return s;
  };
  // A null Nome matches no LIKE pattern: Ids 21 and 28 contain the digit 2, but as multiples of 7
  // they have no name and are not selected.
  const std::vector<TCase> cases = {
      {"Valor > 6", ids([](int i) { return i % 10 > 6; })},
      {"Valor = 3 OR Valor = 5", ids([](int i) { return i % 10 == 3 || i % 10 == 5; })},
      {"1 = 1", ids([](int) { return true; })},
      {"1 = 0", {}},
      {"Nome IS NULL", ids([](int i) { return i % 7 == 0; })},
      {"Nome <> NULL", ids([](int i) { return i % 7 != 0; })},
      {"Nome LIKE '%2%'",
       ids([](int i) { return i % 7 != 0 && std::to_string(i).find('2') != std::string::npos; })},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Text);
    TFilter* f = AddTextFilter(c, t.Text);
    c.ActivateFilter(f);
    std::set<int> got;
    for (std::int32_t n : Selected(c.FilterBitmap())) got.insert(n);
    std::set<int> want;
    for (int id : t.Ids) want.insert(numbers[id - 1]);
    EXPECT_EQ(got, want);
    EXPECT_EQ(c.FilterRecordCount(), static_cast<std::int32_t>(want.size()));
    // With a single active filter, its own bitmap and the cursor's combined one must select the
    // same records.
    EXPECT_EQ(Selected(*f->FilterBitmap()), std::vector<std::int32_t>(want.begin(), want.end()));
    EXPECT_GE(c.FilterExecutionTime(), 0.0);
    // Dropped so that the next case is again the only filter in effect.
    c.DropFilter(f);
  }
}

TEST_F(FilterListTest, FiltersCombineAndReuseEarlierBitmaps) {
  TDataCursor& c = CreateItems("itens");
  for (int i = 1; i <= 30; ++i) AddItem(c, {i, "N", i, i % 2 == 0, {}});
  // The callback sees only what the filter before it let through.
  static std::vector<std::int32_t> asked;
  // The vector is static because a callback without captures can reach nothing local. It therefore
  // outlives the test body and has to be emptied before use.
  asked.clear();
  pFilterFunction remember = [](TClientData, std::int32_t, const std::uint8_t*, std::int32_t n) {
    asked.push_back(n);
    return n % 3 == 0;
  };
  TAddFilterOptions reuse;
  reuse.UseExisting = true;
  TFilter* cb = nullptr;
  c.AddFilter(0, nullptr, nullptr, remember, reuse, cb);
  // Added second but placed before the reusing callback, so its bitmap is ready when the
  // callback's is built.
  TFilter* even = AddTextFilter(c, "Ativo");
  c.ActivateFilter(nullptr);
  // The build asks about the even records only (the current record is
  // verified afterwards).
  std::vector<std::int32_t> expectAsked;
  for (int i = 2; i <= 30; i += 2) expectAsked.push_back(i);
  // Guards the comparison of the first 15 entries below against reading past the end.
  ASSERT_GE(asked.size(), expectAsked.size());
  EXPECT_EQ(std::vector<std::int32_t>(asked.begin(), asked.begin() + 15), expectAsked);
  std::vector<std::int32_t> both;
  // Even records that are also multiples of 3 are the multiples of 6: 6, 12, 18, 24 and 30.
  for (int i = 6; i <= 30; i += 6) both.push_back(i);
  EXPECT_EQ(Selected(c.FilterBitmap()), both);
  EXPECT_EQ(c.FilterRecordCount(), 5);
  // Without the first one the callback's own bitmap decides.
  c.DeactivateFilter(even);
  EXPECT_EQ(Selected(c.FilterBitmap()), both);
  // Deactivating the first filter did not rebuild the callback's bitmap, which still holds only
  // the five shared records. Activating the callback filter again rebuilds it over all 30 records,
  // of which the 10 multiples of 3 pass. A set is used for the count because a record may be asked
  // about more than once.
  asked.clear();
  c.ActivateFilter(cb);
  EXPECT_EQ(std::set<std::int32_t>(asked.begin(), asked.end()).size(), 30u);
  EXPECT_EQ(c.FilterRecordCount(), 10);
}

// Even a condition that is true for every row sets no bit when there are no rows, either in the
// cursor's bitmap or in the filter's own.
TEST_F(FilterListTest, AnEmptyTableSelectsNothing) {
  TDataCursor& c = CreateItems("itens");
  TFilter* f = AddTextFilter(c, "1 = 1");
  c.ActivateFilter(f);
  EXPECT_EQ(c.FilterRecordCount(), 0);
  EXPECT_EQ(c.FilterBitmap().GetTotalBitsSet(), 0);
  EXPECT_EQ(f->FilterBitmap()->GetTotalBitsSet(), 0);
}

TEST_F(FilterListTest, RecordsDeletedDuringAScanDoNotPass) {
  TDataCursor& c = CreateItems("itens");
  for (int i = 1; i <= 10; ++i) AddItem(c, {i, "N", i, false, {}});
  // A "record deleted" error raised during evaluation counts as not passing and the scan goes on,
  // so only records 4 and 8 are left out.
  pFilterFunction vanishing = [](TClientData, std::int32_t, const std::uint8_t*, std::int32_t n) {
    if (n % 4 == 0) GetDataEngine()->RaiseError(VORTAQ_KEYORRECDELETED);
    return true;
  };
  TFilter* f = nullptr;
  c.AddFilter(0, nullptr, nullptr, vanishing, {}, f);
  c.ActivateFilter(f);
  EXPECT_EQ(Selected(c.FilterBitmap()), (std::vector<std::int32_t>{1, 2, 3, 5, 6, 7, 9, 10}));

  // Any other error is not swallowed: the read lock failure at record 5 ends the scan and reaches
  // the caller of ActivateFilter.
  pFilterFunction failing = [](TClientData, std::int32_t, const std::uint8_t*, std::int32_t n) {
    if (n == 5) GetDataEngine()->RaiseError(VORTAQ_READLOCK);
    return true;
  };
  TFilter* g = nullptr;
  c.AddFilter(0, nullptr, nullptr, failing, {}, g);
  EXPECT_EQ(CatchEngineError([&] { c.ActivateFilter(g); }).ErrorCode(), VORTAQ_READLOCK);
}

// The scan gives the read lock up after every max(1, n / MaxReadLockCount)
// records: the first record evaluated without it comes right after.
TEST_F(FilterListTest, ScansReleaseTheReadLockPeriodically) {
  struct TCase {
    std::uint16_t MaxReadLockCount;
    int Records;
    std::int32_t FirstUnlocked;
  };
  // 100 / 10 and 1000 / 100 both give 10 records per lock, so record 11 is the first without it.
  // 50 / 100 is 0 and is raised to 1, giving record 2; 10 / 3 is 3, giving record 4. A limit of 0
  // means the lock is not given up during the scan, so the expected value stays 0.
  const TCase cases[] = {{10, 100, 11}, {100, 1000, 11}, {100, 50, 2}, {3, 10, 4}, {0, 10, 0}};
  session->SetStrictChangeDetection(true);
  // The limit belongs to the engine rather than to the cursor, so the old value is kept and put
  // back after the last case.
  const std::uint16_t saved = engine->MaxReadLockCount();
  int table = 0;
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.MaxReadLockCount);
    TDataCursor& c = CreateItems("lock" + std::to_string(table++));
    for (int i = 1; i <= t.Records; ++i) AddItem(c, {i, "N", i, false, {}});
    engine->SetMaxReadLockCount(t.MaxReadLockCount);
    // These are static so that the callback, which cannot capture, can use them. They keep their
    // values between cases and are reset below for each one.
    static TDataCursor* cursor = nullptr;
    static std::int32_t firstUnlocked = 0;
    static int scans = 0;
    static std::int32_t previous = 0;
    cursor = &c;
    firstUnlocked = 0;
    scans = 0;
    previous = 0;
    // Only the first scan starts under the lock that the activation took:
    // the callback filter is asked again when the lock is taken, each scan
    // gives the lock up at its end, and the current record is verified
    // afterwards. A scan asks in ascending order.
    pFilterFunction watch = [](TClientData, std::int32_t, const std::uint8_t*, std::int32_t n) {
      // A number that does not rise above the previous one marks the start of another scan; the
      // test for zero catches the very first call.
      if (n <= previous || scans == 0) ++scans;
      previous = n;
      const bool locked =
          cursor->DataTable()->DataTableLocks()->LockStates().Contains(lsReadLocked);
      // Only the first unlocked record of the first scan is kept; later scans and later records
      // must not overwrite it.
      if (scans == 1 && !locked && firstUnlocked == 0) firstUnlocked = n;
      return true;
    };
    TFilter* f = nullptr;
    c.AddFilter(0, nullptr, nullptr, watch, {}, f);
    c.ActivateFilter(f);
    EXPECT_EQ(firstUnlocked, t.FirstUnlocked);
    EXPECT_EQ(c.FilterRecordCount(), t.Records);
    c.DropFilter(nullptr);
  }
  engine->SetMaxReadLockCount(saved);
}

TEST_F(FilterListTest, SelectiveFiltersKeepTheirKeysSorted) {
  // 7919 shares no factor with 1000, so the formula yields each Id from 1 to 1000 exactly once: 1,
  // 920, 839 and so on. Valor is the insertion index, so "Valor < 10" passes exactly ten records.
  TDataCursor& c = CreateItems("itens");
  // Ids in a scrambled order, so that key order differs from slot order.
  for (int i = 0; i < 1000; ++i) AddItem(c, {(i * 7919) % 1000 + 1, "N", i, false, {}});
  struct TCase {
    const char* Text;
    std::int32_t Keys;
  };
  // Ten of 1000 records, one percent, still get a key list, while eleven do not. With no passing
  // record there is no list either.
  const TCase cases[] = {{"Valor < 10", 10}, {"Valor < 11", 0}, {"Valor < 0", 0}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Text);
    TFilter* f = AddTextFilter(c, t.Text);
    c.ActivateFilter(f);
    ASSERT_EQ(c.FilterKeyCount(), t.Keys);
    EXPECT_EQ(c.FilterKeysInForce(), t.Keys > 0);
    // Each key must be strictly below the next, which rules out duplicates as well as a wrong
    // order.
    for (std::int32_t k = 1; k < c.FilterKeyCount(); ++k) {
      EXPECT_LT(c.CompareKeys(c.FilterKey(k - 1), c.FilterKey(k), c.KeySize()), 0);
    }
    c.DropFilter(f);
    EXPECT_EQ(c.FilterKeyCount(), 0);
  }
}

// The application's own filter: the rows that have a description.
TEST_F(FilterListTest, NotNullSelectsTheRowsWithAValue) {
  TDataCursor& c = CreateItems("itens");
  std::vector<std::int32_t> described;
  for (int i = 1; i <= 9; ++i) {
    TItem item{i, "N", i, false, {}};
    // Ids 1, 4 and 7 get no description, so records 2, 3, 5, 6, 8 and 9 are expected.
    if (i % 3 != 1) item.Descricao = "d" + std::to_string(i);
    const std::int32_t n = AddItem(c, item);
    if (item.Descricao) described.push_back(n);
  }
  // A blank string is stored blank: it has no value either.
  AddItem(c, {10, "N", 10, false, std::string()});
  TFilter* f = AddTextFilter(c, "descricao<>null");
  c.ActivateFilter(f);
  EXPECT_EQ(Selected(c.FilterBitmap()), described);
}

// A callback filter may answer differently at any time: under strict change
// detection every read lock asks it about the records again.
TEST_F(FilterListTest, CallbackFiltersAreAskedAgainAtEveryReadLock) {
  // The same steps run without and then with strict change detection, each on a table of its own.
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    session->SetStrictChangeDetection(strict);
    TDataCursor& c = CreateItems(strict ? "estrito" : "livre");
    for (int i = 1; i <= 10; ++i) AddItem(c, {i, "N", i, false, {}});
    static int asked = 0;
    static std::int32_t limit = 0;
    pFilterFunction below = [](TClientData, std::int32_t, const std::uint8_t*, std::int32_t n) {
      ++asked;
      return n <= limit;
    };
    limit = 4;
    TFilter* f = nullptr;
    c.AddFilter(0, nullptr, nullptr, below, {}, f);
    c.ActivateFilter(f);
    EXPECT_EQ(c.FilterRecordCount(), 4);
    // Clears the calls made by the activation, so that only those caused by SetToBegin are
    // counted. The limit changes behind the cursor's back, without any new activation.
    asked = 0;
    limit = 7;
    c.SetToBegin();
    // Strict: every record again; otherwise only the verification of the
    // records the cursor lands on.
    EXPECT_EQ(asked >= 10, strict) << asked;
    // The repeated evaluation also replaces the bitmap: the count follows the new limit to 7 under
    // strict detection and otherwise stays at the 4 found on activation.
    EXPECT_EQ(c.FilterRecordCount(), strict ? 7 : 4);
  }
  session->SetStrictChangeDetection(false);
}

}  // namespace filter_list_test
}  // namespace
}  // namespace vortaq::testing
