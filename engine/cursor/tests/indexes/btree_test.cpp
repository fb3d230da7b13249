// The B-tree of an index against a model: random inserts and deletes of
// (key, record number) checked against an ordered map after every batch by
// a walk of the whole tree, for every page size, key compression,
// uniqueness, direction and a locale; then the searches, the edge cases of
// splits and merges, and damaged pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cursor/indexes/indexes.h"
#include "library/keys/index_keys.h"
#include "support/cursor_fixture.h"

namespace vortaq::testing {
namespace {
namespace btree_test {

using TKey = std::vector<std::uint8_t>;

// One shape of index to test. PageSize is in bytes. TextLength is the length of the indexed string
// field, and so decides how many keys fit on a page.
struct TTreeConfig {
  std::int32_t PageSize;
  std::uint8_t Compression;
  bool Unique;
  bool Descending;
  TLocaleID Locale;
  std::uint16_t TextLength;
};

// Builds the test's name from letters, digits and underscores, the characters a test name may
// hold. The first configuration gives page1024_comp0_unique_asc_locale1046. The names must differ
// from each other; page size, compression and uniqueness already see to that.
std::string ConfigName(const TTreeConfig& c) {
  return "page" + std::to_string(c.PageSize) + "_comp" + std::to_string(c.Compression) +
         (c.Unique ? "_unique" : "_dup") + (c.Descending ? "_desc" : "_asc") + "_locale" +
         std::to_string(c.Locale);
}

// What a walk of the tree finds.
struct TTreeWalk {
  // Key and record number of each leaf entry, in the order the walk meets them, which is the index
  // order.
  std::vector<std::pair<TKey, std::int32_t>> Leaves;
  std::vector<std::vector<std::int32_t>> Levels;  // page numbers per level, left to right
  std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> Links;  // page: left, right
  // Levels at which leaves were found, the root being level 0. A balanced tree leaves one value
  // here, an empty tree none.
  std::set<std::int32_t> LeafDepths;
};

// Opens a table with the wanted index, builds keys for it by hand and checks the resulting tree.
// The helpers work on whichever index is current in the cursor, since key size and comparison
// follow that index.
class BTreeTest : public CursorFixture {
 protected:
  // Texte (string), Id (integer); the primary index on Id, index 1 on
  // Texte as the configuration asks, which becomes current.
  TDataCursor& Open(const TTreeConfig& Config, const std::string& TableName = "arvore") {
    // Kept because MakeKey and RandomText take the text length from it. A second Open replaces it,
    // so two cursors used side by side need the same configuration.
    config = Config;
    TTableDefinition t;
    t.AddField("Texto", ftString, Config.TextLength);
    t.AddField("Id", ftInteger);
    t.SetIndex(0, "", {2}, true);
    TIndexDefinition& index = t.SetIndex(1, "Teste", {1}, Config.Unique);
    index.KeyCompressionType = Config.Compression;
    // The direction is set twice: for the one field of the key and for the key as a whole.
    index.KeyDescendingFields.Descending[0] = Config.Descending ? 1 : 0;
    index.KeyDescending = Config.Descending ? 1 : 0;
    TCreateTableParams params;
    params.LocaleID = Config.Locale;
    params.IndexPageSize = Config.PageSize;
    TDataCursor& c = Cursor(TableName);
    c.SetExclusive(true);
    c.CreateTable(params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), true);
    c.SelectIndex(1);
    return c;
  }

  // A key of the current index: the text, then the record ID when not
  // unique.
  TKey MakeKey(TDataCursor& c, const std::string& Text, std::int32_t RecordID) {
    // Zero-filled, so that a short text is followed by zeros and two keys of the same text have
    // the same bytes.
    TKey key(c.KeySize(), 0);
    key[0] = 1;
    // The text is cut to the field's length. With a length of 100 it fills bytes 1 to 100 of the
    // 102-byte key, and the last byte stays zero.
    std::memcpy(key.data() + 1, Text.data(), std::min<std::size_t>(Text.size(), config.TextLength));
    // The record ID in the last four bytes keeps keys of equal text apart, so even a non-unique
    // index holds no two equal keys as long as the IDs differ.
    if (!c.KeyUnique()) IntegerToKey(RecordID, key.data() + key.size() - 4);
    return key;
  }

  // Half short texts, which repeat and share prefixes, half long ones,
  // which fill pages and make the trees deep under every compression.
  std::string RandomText(std::mt19937& Random) {
    // Both cases and bytes above 0x7F, so that the order under a locale can differ from the plain
    // byte order.
    static const char kLetters[] = "aAbBcd\xE9\xC7";
    // The array has nine bytes with its terminator and the distribution includes its upper bound,
    // so the index runs from 0 to 7 and leaves the terminator out.
    std::uniform_int_distribution<int> letter(0, sizeof kLetters - 2);
    std::string text = "pfx";
    // The long case fits the field together with the prefix: for a TextLength of 100 it gives 50
    // to 97 letters, which with the three of the prefix make 53 to 100.
    const int length =
        Random() % 2 == 0
            ? static_cast<int>(Random() % 3) + 1
            : static_cast<int>(config.TextLength / 2 + Random() % (config.TextLength / 2 - 2));
    for (int i = length; i > 0; --i) text += kLetters[letter(Random)];
    return text;
  }

  // Gets a page of the current index. The caller gives it back with PutPage once it has finished
  // with it.
  TPage* Fetch(TDataCursor& c, std::int32_t Number) {
    TPage* page = nullptr;
    // GetPage may return false without a page; it is simply asked again until it succeeds.
    while (!c.DataTable()->GetPage(&c, c.IndexPos(), Number, page)) {
    }
    return page;
  }

  // Walks the subtree of page Number; returns its leaf keys.
  std::int32_t WalkPage(TDataCursor& c, std::int32_t Number, std::size_t Level,
                        const TKey* ParentKey, TTreeWalk& Walk, std::int32_t Siblings = 1) {
    // There is no limit on the depth, so the walk suits trees whose links are sound; the tests
    // that damage pages use the engine's own checks instead.
    TPage* page = Fetch(c, Number);
    const std::uint8_t type = page->PageType();
    const std::int32_t count = page->NumberOfKeys();
    const std::int32_t size = c.KeySize();
    // The root types belong to level 0 alone: when the tree grows or shrinks by a level, the pages
    // concerned must change type as well.
    if (Level == 0) {
      EXPECT_TRUE(type == kRootPage || type == kRootLeafPage) << Number;
    } else {
      EXPECT_TRUE(type == kBranchPage || type == kLeafPage) << Number;
    }
    // A page that loses its last key must leave the tree, so an empty one here is an error.
    EXPECT_GT(count, 0) << Number;
    EXPECT_FALSE(page->PageDataOverflowed()) << Number;
    // A branch page below the root holds at least half its capacity, unless
    // it is its parent's only child.
    if (type == kBranchPage && Siblings > 1) {
      // Integer division: a page with room for nine keys must hold at least four. The root is
      // exempt through its type.
      EXPECT_GE(count, page->MaximumKeys() / 2) << "underfull branch page " << Number;
    }
    // The expectation on the count above does not stop the walk, so an empty page has to be kept
    // away from GetKey here.
    if (ParentKey != nullptr && count > 0) {
      // Compared byte by byte and not with CompareKeys, so that a stale branch key which merely
      // sorts the same under the locale is found too.
      EXPECT_EQ(std::memcmp(page->GetKey(1), ParentKey->data(), size), 0)
          << "branch key differs from the first key of page " << Number;
    }
    // Strictly ascending in the cursor's own order, so one check serves both directions. Keys of
    // equal text in a non-unique index still differ by their record ID.
    for (std::int32_t k = 1; k < count; ++k) {
      EXPECT_LT(c.CompareKeys(page->GetKey(k), page->GetKey(k + 1), size), 0) << Number << ":" << k;
    }
    // A page is noted before its children and the children are taken from left to right, so the
    // pages of each level end up in the order their links must have.
    if (Walk.Levels.size() <= Level) Walk.Levels.resize(Level + 1);
    // Kept over the walks of a test, as the number of levels: a tree of a single page counts as 1.
    maxDepth = std::max(maxDepth, Level + 1);
    Walk.Levels[Level].push_back(Number);
    Walk.Links[Number] = {page->LeftNumber(), page->RightNumber()};
    std::vector<std::array<std::int32_t, 2>> children;
    std::vector<TKey> keys;
    std::int32_t total = 0;
    if (IsLeafPage(type)) {
      for (std::int32_t k = 1; k <= count; ++k) {
        // The key is copied, because the page is given back before the walk ends.
        Walk.Leaves.emplace_back(TKey(page->GetKey(k), page->GetKey(k) + size),
                                 page->GetRecordNumber(k));
      }
      Walk.LeafDepths.insert(static_cast<std::int32_t>(Level));
      total = count;
    } else {
      // In a branch page the record number of an entry is the page number of the child, and its
      // lower key count is the number of leaf keys below that child.
      for (std::int32_t k = 1; k <= count; ++k) {
        children.push_back({page->GetRecordNumber(k), page->GetLowerKeyCount(k)});
        keys.emplace_back(page->GetKey(k), page->GetKey(k) + size);
      }
    }
    // Given back before going down, so the walk holds one page at a time however deep the tree is.
    // This is why the children and their keys were copied.
    c.DataTable()->PutPage(page);
    for (std::size_t i = 0; i < children.size(); ++i) {
      // Each child must start with the key of its entry and hold as many leaf keys as the entry
      // says. A root with counts 5 and 5 returns 10, which CheckTree compares with the size of the
      // model.
      const std::int32_t below = WalkPage(c, children[i][0], Level + 1, &keys[i], Walk,
                                          static_cast<std::int32_t>(children.size()));
      EXPECT_EQ(children[i][1], below) << "count of entry " << i + 1 << " of page " << Number;
      total += below;
    }
    return total;
  }

  // The whole tree against the model.
  void CheckTree(TDataCursor& c, const std::vector<std::pair<TKey, std::int32_t>>& Model) {
    // The model must be in index order, with one entry for each key. The index being checked is
    // index 1, so that one has to be current.
    TIndexHeader header{};
    c.GetIndexHeader(header);
    // Copies: the header is packed.
    const std::int32_t root = header.RootPages[1];
    // The limit for the walk along the free chain below, which would otherwise not return from a
    // circle.
    const std::int32_t ending = header.NextEndingPage;
    TTreeWalk walk;
    // An empty tree has no page at all, not an empty root page. The walk then stays empty and the
    // comparisons below still hold.
    if (Model.empty()) {
      EXPECT_EQ(root, 0);
    } else {
      ASSERT_NE(root, 0);
      EXPECT_EQ(WalkPage(c, root, 0, nullptr, walk), static_cast<std::int32_t>(Model.size()));
    }
    // The expectations in WalkPage do not stop anything by themselves. Stopping here avoids a
    // flood of further failures from a tree already known to be wrong.
    ASSERT_FALSE(::testing::Test::HasFailure()) << "tree walk failed";
    // Zero depths are allowed for the empty tree.
    EXPECT_LE(walk.LeafDepths.size(), 1u) << "leaves at different depths";
    for (const auto& level : walk.Levels) {
      for (std::size_t i = 0; i < level.size(); ++i) {
        const auto& links = walk.Links[level[i]];
        // The pages of a level form one chain in both directions, even across different parents,
        // with 0 at each end. For pages 4, 7 and 9 the links of 7 must be 4 and 9.
        EXPECT_EQ(links.first, i == 0 ? 0 : level[i - 1]) << "left link of " << level[i];
        EXPECT_EQ(links.second, i + 1 == level.size() ? 0 : level[i + 1])
            << "right link of " << level[i];
      }
    }
    // Checked first, so that the index into the leaves stays in range in the loop below.
    ASSERT_EQ(walk.Leaves.size(), Model.size());
    std::size_t i = 0;
    for (const auto& [key, record] : Model) {
      ASSERT_EQ(walk.Leaves[i].first, key) << "leaf order differs at " << i;
      ASSERT_EQ(walk.Leaves[i].second, record) << i;
      ++i;
    }
    // Free pages and tree pages are apart, and the free chain ends.
    std::set<std::int32_t> tree;
    for (const auto& [page, links] : walk.Links) tree.insert(page);
    std::int32_t free = header.NextFreePage;
    // Free pages are chained through their right number and 0 ends the chain.
    for (std::int32_t steps = 0; free != 0; ++steps) {
      ASSERT_LT(steps, ending) << "free chain does not end";
      ASSERT_EQ(tree.count(free), 0u) << "page " << free << " both free and in the tree";
      TPage* page = Fetch(c, free);
      // The next number is read while the page is still held.
      free = page->RightNumber();
      c.DataTable()->PutPage(page);
    }
  }

  // Searches of random keys and positions against the model in order.
  void CheckSearches(TDataCursor& c, const std::vector<std::pair<TKey, std::int32_t>>& Model,
                     std::mt19937& Random) {
    // Changes the cursor's position but not the tree. The keys probed are known ones, random ones
    // and the two ends; an empty model is skipped.
    const std::int32_t size = c.KeySize();
    const auto n = static_cast<std::int32_t>(Model.size());
    for (int probe = 0; probe < 10 && n > 0; ++probe) {
      // A key of the index: found exactly, by sequence and by VerifyKey.
      const std::int32_t i = static_cast<std::int32_t>(Random() % Model.size());
      const auto& [key, record] = Model[i];
      ASSERT_TRUE(c.SearchKey(key.data(), true, false));
      // Sequence numbers count from 1, the model's positions from 0.
      EXPECT_EQ(c.SequenceNumber(), i + 1);
      EXPECT_EQ(c.CurrentPage()->GetRecordNumber(c.CurKeyCounter()), record);
      EXPECT_TRUE(c.KeyExists(key.data()));
      EXPECT_TRUE(c.VerifyKey(key.data(), record));
      // No record of the model test has a number that high, so VerifyKey must compare the record
      // number as well as the key.
      EXPECT_FALSE(c.VerifyKey(key.data(), record + 100000));
      // The same entry reached by its position alone, which relies on the key counts in the branch
      // pages.
      c.SetToSequenceNumber(i + 1);
      EXPECT_EQ(c.CurrentPage()->GetRecordNumber(c.CurKeyCounter()), record);
      EXPECT_FALSE(c.IsBOF() || c.IsEOF());
      ASSERT_TRUE(c.ExactSearchKey(key.data()));
      // For a non-unique index the exact search may stop at another entry with the same text, so
      // the four bytes of the record ID are left out of the comparison.
      EXPECT_EQ(c.CompareKeys(c.GetCurrentKey(), key.data(), c.KeyUnique() ? size : size - 4), 0);
      bool restart = false;
      ASSERT_TRUE(c.PositionOnKey(key.data(), restart));
      EXPECT_EQ(c.SequenceNumber(), i + 1);

      // A key that may be absent: nearest lands on the first key above it.
      TKey probeKey = MakeKey(c, RandomText(Random), static_cast<std::int32_t>(Random() % 5000));
      // The model is sorted in the cursor's order, so a binary search with CompareKeys gives the
      // place where the index must land.
      auto above = std::lower_bound(Model.begin(), Model.end(), probeKey,
                                    [&](const auto& Entry, const TKey& K) {
                                      return c.CompareKeys(Entry.first.data(), K.data(), size) < 0;
                                    });
      const bool equal =
          above != Model.end() && c.CompareKeys(above->first.data(), probeKey.data(), size) == 0;
      // The result says whether the key itself was found; landing on a neighbour still returns
      // false.
      EXPECT_EQ(c.SearchKey(probeKey.data(), true, false), equal);
      // With no key above the probe the cursor stands at EOF, yet still on the last entry.
      if (above == Model.end()) {
        EXPECT_TRUE(c.IsEOF());
        EXPECT_EQ(c.CurrentPage()->GetRecordNumber(c.CurKeyCounter()), Model.back().second);
      } else {
        EXPECT_FALSE(c.IsEOF());
        EXPECT_EQ(c.SequenceNumber(), (above - Model.begin()) + 1);
        EXPECT_EQ(c.CurrentPage()->GetRecordNumber(c.CurKeyCounter()), above->second);
      }
    }
    // Positions 0 and n + 1 lie just outside the entries: they set BOF and EOF while the cursor
    // stays on the first or last one.
    if (n > 0) {
      c.SetToSequenceNumber(0);
      EXPECT_TRUE(c.IsBOF());
      EXPECT_EQ(c.CurrentPage()->GetRecordNumber(c.CurKeyCounter()), Model.front().second);
      c.SetToSequenceNumber(n + 1);
      EXPECT_TRUE(c.IsEOF());
      EXPECT_EQ(c.CurrentPage()->GetRecordNumber(c.CurKeyCounter()), Model.back().second);
    }
  }

  // The configuration of the latest Open.
  TTreeConfig config{};
  // The most levels any walk of this test has seen.
  std::size_t maxDepth = 0;
};

// Sorts the model as the index sorts itself, with its locale and direction, and treats as
// duplicates exactly the keys the cursor finds equal. The cursor must outlive the map and keep the
// same index current, or the order would change under the stored keys.
struct KeyLess {
  TDataCursor* Cursor;
  bool operator()(const TKey& A, const TKey& B) const {
    return Cursor->CompareKeys(A.data(), B.data(), Cursor->KeySize()) < 0;
  }
};

class BTreeModelTest : public BTreeTest, public ::testing::WithParamInterface<TTreeConfig> {};

// The same operations go to the index and to the map, and after each batch the two must agree in
// content, structure and searches.
TEST_P(BTreeModelTest, RandomInsertsAndDeletesKeepTheTreeEqualToTheModel) {
  TDataCursor& c = Open(GetParam());
  KeyLess less{&c};
  std::map<TKey, std::int32_t, KeyLess> model(less);
  // A fixed seed for each page size and compression, so a failure can be repeated.
  std::mt19937 random(12345u + GetParam().PageSize + GetParam().Compression);
  // Counted up for refused duplicates too, so a record number is not used twice.
  std::int32_t nextRecord = 1;
  const int batches = 36;
  for (int batch = 0; batch < batches; ++batch) {
    // Grow for the first two thirds, then shrink to nothing.
    const bool growing = batch < batches * 2 / 3;
    // Wide pages need more keys for the same depth.
    const int operations = GetParam().PageSize >= 16384 ? 400 : 120;
    for (int op = 0; op < operations; ++op) {
      // With 120 operations a growing batch gains about 48 keys (70 percent inserts against 30
      // percent deletes) and a shrinking one loses about 60. An empty model forces an insert, as
      // there is nothing to delete.
      const bool insert = model.empty() || (random() % 100) < (growing ? 70u : 25u);
      if (insert) {
        const std::int32_t record = nextRecord++;
        const TKey key = MakeKey(c, RandomText(random), record);
        const bool duplicate = c.IsDuplicateKey(key.data());
        // Keys of a non-unique index end in a new record number, so duplicates can turn up only in
        // the unique configurations.
        ASSERT_EQ(duplicate, model.count(key) > 0);
        if (duplicate) {
          // A refused key goes into neither the index nor the model.
          EXPECT_EQ(CatchEngineError([&] { c.RaiseKeyViolation(); }).ErrorCode(), VORTAQ_KEYVIOL);
          continue;
        }
        c.AddKey(key.data(), record);
        model.emplace(key, record);
      } else {
        auto it = model.begin();
        std::advance(it, static_cast<long>(random() % model.size()));
        // The index goes first: the key passed to it lives in the map entry that the next line
        // destroys.
        c.RemoveKey(it->first.data());
        model.erase(it);
      }
    }
    // The shrinking batches need not reach zero, so the last one removes what is left, from the
    // lowest key up. The check that follows then sees an empty tree.
    if (batch == batches - 1) {
      while (!model.empty()) {
        c.RemoveKey(model.begin()->first.data());
        model.erase(model.begin());
      }
    }
    SCOPED_TRACE("batch " + std::to_string(batch));
    const std::vector<std::pair<TKey, std::int32_t>> inOrder(model.begin(), model.end());
    CheckTree(c, inOrder);
    // A failed assertion inside CheckTree returns from that function only, so the test has to stop
    // itself.
    if (::testing::Test::HasFailure()) return;
    CheckSearches(c, inOrder, random);
    if (::testing::Test::HasFailure()) return;
  }
  // Deep enough that branch pages below the root split, merge and balance.
  EXPECT_GE(maxDepth, 3u);
  RecordProperty("depth", static_cast<int>(maxDepth));
}

// A small tree: 1024-byte pages, keys of 102 bytes (nine to a page).
class BTreeEdgeTest : public BTreeTest {
 protected:
  // No compression, ascending, locale 0 and texts of 100 characters.
  TDataCursor& OpenSmall(bool Unique = true) { return Open({1024, 0, Unique, false, 0, 100}); }
  // The zeros in front make text order equal number order: k00009 comes before k00010. The number
  // also serves as the record ID.
  TKey Numbered(TDataCursor& c, int I) {
    char text[16];
    std::snprintf(text, sizeof text, "k%05d", I);
    return MakeKey(c, text, I);
  }
  // Read from the header on each call, since splits and merges can change the root; 0 means an
  // empty tree.
  std::int32_t Root(TDataCursor& c) {
    TIndexHeader header{};
    c.GetIndexHeader(header);
    return header.RootPages[1];
  }
  std::int32_t FreeHead(TDataCursor& c) {
    TIndexHeader header{};
    c.GetIndexHeader(header);
    return header.NextFreePage;
  }
  // The entries From to To, both included, each number being its own record number as well.
  std::vector<std::pair<TKey, std::int32_t>> Model(TDataCursor& c, int From, int To) {
    std::vector<std::pair<TKey, std::int32_t>> model;
    for (int i = From; i <= To; ++i) model.emplace_back(Numbered(c, i), i);
    return model;
  }
};

// Follows the smallest life of a tree: no page, one page that is root and leaf at once, then no
// page again.
TEST_F(BTreeEdgeTest, FirstKeyMakesOnePageTreeAndLastKeyEmptiesIt) {
  TDataCursor& c = OpenSmall();
  // Searching an empty tree is no error: nothing is found and the cursor is at both ends.
  EXPECT_FALSE(c.SearchKey(Numbered(c, 1).data(), true, false));
  EXPECT_TRUE(c.IsBOF() && c.IsEOF());
  c.AddKey(Numbered(c, 1).data(), 1);
  const std::int32_t root = Root(c);
  ASSERT_NE(root, 0);
  TPage* page = Fetch(c, root);
  EXPECT_EQ(page->PageType(), kRootLeafPage);
  EXPECT_EQ(page->NumberOfKeys(), 1);
  c.DataTable()->PutPage(page);
  c.RemoveKey(Numbered(c, 1).data());
  EXPECT_EQ(Root(c), 0);
  // The freed page heads the free chain and is handed out first.
  EXPECT_EQ(FreeHead(c), root);
  c.AddKey(Numbered(c, 2).data(), 2);
  EXPECT_EQ(Root(c), root);
}

TEST_F(BTreeEdgeTest, RootLeafSplitsIntoTwoLeavesUnderNewRoot) {
  TDataCursor& c = OpenSmall();
  for (int i = 1; i <= 10; ++i) c.AddKey(Numbered(c, i).data(), i);
  TPage* root = Fetch(c, Root(c));
  EXPECT_EQ(root->PageType(), kRootPage);
  ASSERT_EQ(root->NumberOfKeys(), 2);
  // Nine keys split 5 + 4; the tenth went right.
  EXPECT_EQ(root->GetLowerKeyCount(1), 5);
  EXPECT_EQ(root->GetLowerKeyCount(2), 5);
  c.DataTable()->PutPage(root);
  CheckTree(c, Model(c, 1, 10));
}

// A branch entry repeats the first key of its child, so a new lowest key has to be written into
// the first entry on each level up to the root.
TEST_F(BTreeEdgeTest, KeyBelowEveryKeyReplacesFirstKeysUpToRoot) {
  TDataCursor& c = OpenSmall();
  for (int i = 100; i < 300; ++i) c.AddKey(Numbered(c, i).data(), i);
  c.AddKey(Numbered(c, 5).data(), 5);
  auto model = Model(c, 100, 299);
  model.insert(model.begin(), {Numbered(c, 5), 5});
  CheckTree(c, model);
  TPage* root = Fetch(c, Root(c));
  EXPECT_EQ(std::memcmp(root->GetKey(1), Numbered(c, 5).data(), c.KeySize()), 0);
  c.DataTable()->PutPage(root);
  // Removing it puts the old first key back everywhere.
  c.RemoveKey(Numbered(c, 5).data());
  CheckTree(c, Model(c, 100, 299));
}

// AddKey does not refuse an equal key even on a unique index; the caller asks IsDuplicateKey
// beforehand. The leaf then holds records 1, 2, 3, 33, 4 and 5, so the new one is fourth.
TEST_F(BTreeEdgeTest, EqualKeyGoesRightAfterTheEqualKey) {
  TDataCursor& c = OpenSmall();
  for (int i = 1; i <= 5; ++i) c.AddKey(Numbered(c, i).data(), i);
  c.AddKey(Numbered(c, 3).data(), 33);
  TPage* page = Fetch(c, Root(c));
  EXPECT_EQ(page->GetRecordNumber(3), 3);
  EXPECT_EQ(page->GetRecordNumber(4), 33);
  c.DataTable()->PutPage(page);
}

TEST_F(BTreeEdgeTest, DeletingEverythingInOrderShrinksToNothing) {
  TDataCursor& c = OpenSmall();
  for (int i = 1; i <= 400; ++i) c.AddKey(Numbered(c, i).data(), i);
  CheckTree(c, Model(c, 1, 400));
  for (int i = 1; i <= 400; ++i) {
    c.RemoveKey(Numbered(c, i).data());
    // Walks the tree after 37, 74 and so on up to 370 deletions, as a full check after each one
    // would be slow.
    if (i % 37 == 0) CheckTree(c, Model(c, i + 1, 400));
  }
  EXPECT_EQ(Root(c), 0);
  // Every page of the tree went to the free chain.
  TIndexHeader header{};
  c.GetIndexHeader(header);
  std::int32_t freePages = 0;
  for (std::int32_t page = header.NextFreePage; page != 0; ++freePages) {
    TPage* p = Fetch(c, page);
    page = p->RightNumber();
    c.DataTable()->PutPage(p);
    ASSERT_LT(freePages, 10000);
  }
  // The pages on the chain are as many as the pages in use, so none was lost on the way.
  EXPECT_EQ(freePages, c.PhysicalPagesUsed());
}

// A key that should be in the index and is not means the index no longer matches its table. That
// holds for the empty tree, for a tree without the key and for a replacement of a missing key.
TEST_F(BTreeEdgeTest, MissingKeysAreCorruptIndexErrors) {
  TDataCursor& c = OpenSmall();
  EXPECT_EQ(CatchEngineError([&] { c.RemoveKey(Numbered(c, 1).data()); }).ErrorCode(),
            VORTAQ_INDEXCORRUPT);
  c.AddKey(Numbered(c, 1).data(), 1);
  EXPECT_EQ(CatchEngineError([&] { c.RemoveKey(Numbered(c, 2).data()); }).ErrorCode(),
            VORTAQ_INDEXCORRUPT);
  EXPECT_EQ(CatchEngineError([&] {
              c.ReplaceKey(Numbered(c, 2).data(), Numbered(c, 3).data(), 3);
            }).ErrorCode(),
            VORTAQ_INDEXCORRUPT);
  // The refused calls left key 1 in place, so it can still be replaced, along with its record
  // number.
  c.ReplaceKey(Numbered(c, 1).data(), Numbered(c, 4).data(), 4);
  CheckTree(c, Model(c, 4, 4));
  EXPECT_EQ(CatchEngineError([&] { c.RaiseKeyViolation(); }).ErrorCode(), VORTAQ_KEYVIOL);
}

TEST_F(BTreeEdgeTest, ExactSearchIgnoresTheRecordIDOfNonUniqueKeys) {
  TDataCursor& c = OpenSmall(false);
  // Fifty equal texts do not fit on one page, so the search also has to cope with them spread over
  // several leaves.
  for (int i = 1; i <= 50; ++i) c.AddKey(MakeKey(c, "same", i).data(), i);
  c.AddKey(MakeKey(c, "other", 99).data(), 99);
  EXPECT_TRUE(c.ExactSearchKey(MakeKey(c, "same", 12345).data()));
  EXPECT_EQ(c.CompareKeys(c.GetCurrentKey(), MakeKey(c, "same", 0).data(), c.KeySize() - 4), 0);
  // KeyExists compares the whole key, record ID included, and no entry carries 12345.
  EXPECT_FALSE(c.KeyExists(MakeKey(c, "same", 12345).data()));
  EXPECT_FALSE(c.ExactSearchKey(MakeKey(c, "none", 1).data()));
}

TEST_F(BTreeEdgeTest, KeepEndsKeepsCracksAtTheEnds) {
  TDataCursor& c = OpenSmall();
  for (int i = 1; i <= 30; ++i) c.AddKey(Numbered(c, i).data(), i);
  c.SetToSequenceNumber(0);
  ASSERT_TRUE(c.IsBOF());
  // Still the first key: the crack stays; another key: it goes.
  EXPECT_TRUE(c.SearchKey(Numbered(c, 1).data(), true, true));
  EXPECT_TRUE(c.IsBOF());
  EXPECT_TRUE(c.SearchKey(Numbered(c, 2).data(), true, true));
  EXPECT_FALSE(c.IsBOF());
  c.SetToSequenceNumber(31);
  ASSERT_TRUE(c.IsEOF());
  EXPECT_TRUE(c.SearchKey(Numbered(c, 30).data(), true, true));
  EXPECT_TRUE(c.IsEOF());
  // Without a nearest match the cursor stays where it was.
  EXPECT_FALSE(c.SearchKey(Numbered(c, 0).data(), false, false));
  EXPECT_EQ(c.SequenceNumber(), 30);
  // A key below every key lands on the first record.
  EXPECT_FALSE(c.SearchKey(Numbered(c, 0).data(), true, false));
  EXPECT_EQ(c.SequenceNumber(), 1);
  EXPECT_FALSE(c.IsBOF() || c.IsEOF());
}

TEST_F(BTreeEdgeTest, EmptyLeafInDamagedIndexRaisesInsteadOfLooping) {
  TDataCursor& c = OpenSmall();
  for (int i = 1; i <= 100; ++i) c.AddKey(Numbered(c, i).data(), i);
  // Empty the leaf that holds key 50.
  ASSERT_TRUE(c.SearchKey(Numbered(c, 50).data(), true, false));
  TPage* leaf = Fetch(c, c.CurrentPage()->Number());
  // Leaves a page in the tree that a sound tree cannot contain; the searches below must raise an
  // error when they reach it.
  leaf->SetNumberOfKeys(0);
  c.DataTable()->PutPage(leaf);
  EXPECT_EQ(CatchEngineError([&] { c.SearchKey(Numbered(c, 50).data(), true, false); }).ErrorCode(),
            VORTAQ_INDEXCORRUPT);
  EXPECT_EQ(CatchEngineError([&] { c.KeyExists(Numbered(c, 50).data()); }).ErrorCode(),
            VORTAQ_INDEXCORRUPT);
}

TEST_F(BTreeEdgeTest, BranchPointingAtItselfStopsAtTheLevelLimit) {
  TDataCursor& c = OpenSmall();
  for (int i = 1; i <= 400; ++i) c.AddKey(Numbered(c, i).data(), i);
  TPage* root = Fetch(c, Root(c));
  // The leftmost branch page under the root. Four hundred keys make three levels, which the
  // assertion on the page type below confirms.
  const std::int32_t branch = root->GetRecordNumber(1);
  c.DataTable()->PutPage(root);
  TPage* page = Fetch(c, branch);
  ASSERT_EQ(page->PageType(), kBranchPage);
  // A descent to the lowest keys now meets the same page over and over, so only a limit on the
  // levels can end it.
  page->SetRecordNumber(1, branch);
  c.DataTable()->PutPage(page);
  EXPECT_EQ(CatchEngineError([&] { c.KeyExists(Numbered(c, 1).data()); }).ErrorCode(),
            VORTAQ_INDEXCORRUPT);
  EXPECT_EQ(CatchEngineError([&] { c.AddKey(Numbered(c, 0).data(), 1); }).ErrorCode(),
            VORTAQ_INDEXCORRUPT);
  // The verification reports the damage by its result, not by an error.
  EXPECT_FALSE(c.VerifyIndexPage(Root(c), nullptr, 400));
}

// Damages one random field at a time and then runs the index operations over it. The damage adds
// up over the trials, and the one error accepted is the one for a corrupt index.
TEST_F(BTreeEdgeTest, RandomDamageGivesEngineErrorsNeverCrashes) {
  TDataCursor& c = OpenSmall(false);
  std::mt19937 random(777);
  std::vector<TKey> keys;
  for (int i = 1; i <= 300; ++i) {
    keys.push_back(MakeKey(c, RandomText(random), i));
    c.AddKey(keys.back().data(), i);
  }
  const std::int32_t pages = c.PhysicalPagesUsed();
  int errors = 0;
  for (int trial = 0; trial < 300; ++trial) {
    // Fetching may make the cache write back a page damaged earlier, which
    // it refuses with the same engine error.
    TPage* page = nullptr;
    const std::int32_t target = 1 + static_cast<std::int32_t>(random() % pages);
    try {
      page = Fetch(c, target);
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_INDEXCORRUPT) << e.what();
      ++errors;
      continue;
    }
    const std::int32_t n = page->NumberOfKeys();
    // An entry within the page's count, or 1 when the page is empty. The count itself may be the
    // result of earlier damage.
    const std::int32_t k = n > 0 ? 1 + static_cast<std::int32_t>(random() % n) : 1;
    // From -3 to two past the last page: with 50 pages the range is -3 to 52, so it covers
    // negative numbers, zero, real pages and pages that do not exist.
    const auto wild = static_cast<std::int32_t>(random() % (pages + 6)) - 3;
    switch (random() % 7) {
      case 0:
        page->SetPageType(static_cast<std::uint8_t>(random() % 6));
        break;
      case 1:
        page->SetLeftNumber(wild);
        break;
      case 2:
        page->SetRightNumber(wild);
        break;
      case 3:
        page->SetRecordNumber(k, wild);
        break;
      case 4:
        page->SetLowerKeyCount(k, wild);
        break;
      case 5:
        page->SetNumberOfKeys(static_cast<std::uint16_t>(random() % 12));
        break;
      default:
        // XOR with a value other than zero changes the byte for certain. An empty page has no key
        // to change.
        if (n > 0) page->GetKey(k)[random() % c.KeySize()] ^= 0x5A;
        break;
    }
    // Marks the page as changed, so that the cache also tries to write the damaged page back.
    page->SetIsDirty(true);
    c.DataTable()->PutPage(page);
    const TKey& key = keys[random() % keys.size()];
    const std::function<void()> operations[] = {
        [&] { c.KeyExists(key.data()); },
        [&] { c.SearchKey(key.data(), true, true); },
        [&] { c.ExactSearchKey(key.data()); },
        [&] { c.SetToSequenceNumber(static_cast<std::int32_t>(random() % 400)); },
        [&] { c.AddKey(MakeKey(c, RandomText(random), 1000 + trial).data(), 1); },
        [&] { c.RemoveKey(key.data()); },
        [&] { c.VerifyKey(key.data(), 1); },
        [&] { c.VerifyIndexPage(Root(c), nullptr, 300); },
    };
    // Each operation has its own try block, so an error in one does not keep the others from
    // running on the same damage.
    for (const auto& operation : operations) {
      try {
        operation();
      } catch (const EVORTAQEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), VORTAQ_INDEXCORRUPT) << e.what();
        ++errors;
      }
    }
  }
  // Without a single error the damage would not have reached the operations, and the test would
  // prove nothing.
  EXPECT_GT(errors, 0);
}

// Keys held back while records are appended go in at the end as single
// appends would have put them: no entry before the end, then the same
// entries in the same order in both indexes, in sound trees.
TEST_F(BTreeEdgeTest, DeferredKeysOfAppendsGoInAsSingleAppendsWould) {
  // Both tables use this one configuration, which RandomText and WalkPage depend on.
  const TTreeConfig small{1024, 3, false, false, 0, 100};
  TDataCursor& plain = Open(small, "plain");
  TDataCursor& deferred = Open(small, "deferred");
  deferred.BeginDeferredKeys();
  std::mt19937 random(99);
  std::vector<std::uint8_t> record(plain.RecordSize());
  const int count = 400;
  for (int i = 0; i < count; ++i) {
    // Short texts repeat: equal keys of the non-unique index keep the
    // order of their appends. The ids come in no order.
    const std::string text = RandomText(random);
    // The last three digits are i, which is below 1000, so no two ids are equal. The largest
    // possible, 99999399, fits in 32 bits.
    const std::int32_t id = static_cast<std::int32_t>(random() % 100000) * 1000 + i;
    for (TDataCursor* c : {&plain, &deferred}) {
      // The two tables share one buffer, so it is initialised again for each append.
      c->InitRecord(record.data());
      c->PutField(1, record.data(), text.c_str());
      c->PutField(2, record.data(), &id);
      c->AppendRecord(record.data(), false, true, false, false, false);
    }
  }
  const auto roots = [](TDataCursor& c) {
    TIndexHeader header{};
    c.GetIndexHeader(header);
    return std::array<std::int32_t, 2>{header.RootPages[0], header.RootPages[1]};
  };
  // A root of 0 in both indexes shows that no key has been written yet.
  EXPECT_EQ(roots(deferred)[0], 0);
  EXPECT_EQ(roots(deferred)[1], 0);
  deferred.EndDeferredKeys();
  EXPECT_FALSE(deferred.DeferringKeys());
  for (std::uint8_t pos : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE("index " + std::to_string(pos));
    TTreeWalk expected;
    TTreeWalk walked;
    // The index must be current before the walk, which takes its pages, key size and comparison
    // from the cursor.
    plain.SelectIndex(pos);
    deferred.SelectIndex(pos);
    ASSERT_NE(roots(deferred)[pos], 0);
    EXPECT_EQ(WalkPage(plain, roots(plain)[pos], 0, nullptr, expected), count);
    EXPECT_EQ(WalkPage(deferred, roots(deferred)[pos], 0, nullptr, walked), count);
    EXPECT_EQ(walked.LeafDepths.size(), 1u);
    ASSERT_EQ(walked.Leaves.size(), expected.Leaves.size());
    for (std::size_t i = 0; i < expected.Leaves.size(); ++i) {
      // Compares key and record number, so equal texts must also stand in the order of their
      // appends.
      ASSERT_EQ(walked.Leaves[i], expected.Leaves[i]) << "leaf order differs at " << i;
    }
  }
  // The records read through the index, and a key found.
  deferred.SelectIndex(1);
  std::array<std::uint8_t, kKeyBufferSize> key{};
  const std::vector<std::uint8_t> last = Read(deferred, count);
  // Builds the key of the current index from the stored record, here the last one appended.
  deferred.GetKeyValues(last.data(), key.data());
  EXPECT_TRUE(deferred.VerifyKey(key.data(), count));
}

// Keys left out: records appended in primary order read back in record
// order with no key written; once one comes out of that order, the keys
// of them all go in at the end as single appends would have put them.
TEST_F(BTreeEdgeTest, KeysLeftOutGoInWhenTheOrderBreaksOrAnIndexIsSelected) {
  const TTreeConfig small{1024, 3, false, false, 0, 100};
  const auto roots = [](TDataCursor& c) {
    TIndexHeader header{};
    c.GetIndexHeader(header);
    return std::array<std::int32_t, 2>{header.RootPages[0], header.RootPages[1]};
  };
  // Reads the table from its beginning in the cursor's present order and collects the ids.
  const auto ids = [](TDataCursor& c) {
    std::vector<std::int32_t> seen;
    std::vector<std::uint8_t> record(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0) {
      std::int32_t id = 0;
      bool blank = false;
      c.GetField(2, record.data(), &id, blank);
      seen.push_back(id);
    }
    return seen;
  };
  struct TCase {
    const char* Name;
    std::vector<std::int32_t> Ids;
    bool InOrder;
  };
  std::vector<std::int32_t> ascending;
  std::vector<std::int32_t> scattered;
  for (int i = 0; i < 300; ++i) {
    ascending.push_back(i * 3);
    // Steps of 7919 modulo 300 give 0, 119, 238, 57: each id from 0 to 299 comes once, and the
    // order first breaks at the fourth record.
    scattered.push_back((i * 7919) % 300);
  }
  std::vector<std::int32_t> lateBreak = ascending;
  // Lower than the id before it, and no multiple of 3, so it breaks the order without repeating a
  // key.
  lateBreak.push_back(1);
  const TCase cases[] = {{"ascending", ascending, true},
                         {"scattered", scattered, false},
                         {"late break", lateBreak, false}};
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // The first letter of the case name tells the tables of the cases apart, so the names must
    // start with different letters.
    TDataCursor& plain = Open(small, std::string("plain_") + test.Name[0]);
    TDataCursor& leftOut = Open(small, std::string("left_") + test.Name[0]);
    ASSERT_TRUE(leftOut.LeaveOutKeys());
    EXPECT_TRUE(leftOut.IsPhysicalNavigation());
    std::vector<std::uint8_t> record(plain.RecordSize());
    for (const std::int32_t id : test.Ids) {
      // Only 17 different texts, so the non-unique index gets many equal ones.
      const std::string text = "t" + std::to_string(id % 17);
      for (TDataCursor* c : {&plain, &leftOut}) {
        c->InitRecord(record.data());
        c->PutField(1, record.data(), text.c_str());
        c->PutField(2, record.data(), &id);
        c->AppendRecord(record.data(), false, true, true, false, false);
      }
    }
    // The keys stay out only as long as the ids arrive in primary order; the first one out of
    // order ends that.
    EXPECT_EQ(leftOut.KeysLeftOut(), test.InOrder);
    leftOut.EndDeferredKeys();
    EXPECT_EQ(leftOut.KeysLeftOut(), test.InOrder);
    EXPECT_EQ(roots(leftOut)[0] == 0, test.InOrder);
    plain.SelectIndex(0);
    plain.ForceRefresh();
    leftOut.ForceRefresh();
    // Without keys the records are read in record order, which equals the order of the primary
    // index only in this case.
    if (test.InOrder) {
      EXPECT_EQ(ids(leftOut), ids(plain));
    }
    // Either way each index then holds what single appends put in it.
    for (std::uint8_t pos : {std::uint8_t{0}, std::uint8_t{1}}) {
      SCOPED_TRACE("index " + std::to_string(pos));
      plain.SelectIndex(pos);
      // Selecting an index needs its keys, so keys still left out are put in at this point.
      leftOut.SelectIndex(pos);
      EXPECT_FALSE(leftOut.KeysLeftOut());
      TTreeWalk expected;
      TTreeWalk walked;
      const auto count = static_cast<std::int32_t>(test.Ids.size());
      EXPECT_EQ(WalkPage(plain, roots(plain)[pos], 0, nullptr, expected), count);
      EXPECT_EQ(WalkPage(leftOut, roots(leftOut)[pos], 0, nullptr, walked), count);
      EXPECT_EQ(walked.Leaves, expected.Leaves);
      EXPECT_EQ(ids(leftOut), ids(plain));
    }
  }
  // Refused on a table with records; a close that keeps the table gives it
  // its keys.
  TDataCursor& kept = Open(small, "kept");
  ASSERT_TRUE(kept.LeaveOutKeys());
  std::vector<std::uint8_t> record(kept.RecordSize());
  for (std::int32_t id = 1; id <= 50; ++id) {
    kept.InitRecord(record.data());
    kept.PutField(1, record.data(), "x");
    kept.PutField(2, record.data(), &id);
    kept.AppendRecord(record.data(), false, true, true, false, false);
  }
  EXPECT_TRUE(kept.KeysLeftOut());
  kept.CloseCursor(true);
  EXPECT_FALSE(kept.KeysLeftOut());
  kept.OpenCursor(false, false);
  EXPECT_FALSE(kept.LeaveOutKeys());
  kept.SelectIndex(0);
  EXPECT_EQ(ids(kept).size(), 50u);
  EXPECT_EQ(ids(kept).front(), 1);
}

// Uses keys the engine derives from stored records, so VerifyIndexPage can compare each entry with
// its record.
TEST_F(BTreeEdgeTest, IndexOfRealRecordsVerifies) {
  TDataCursor& c = OpenSmall(false);
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < 60; ++i) {
    numbers.push_back(Append(c, [&](std::uint8_t* Record) {
      // The 60 records share 20 texts, three records to each, so the record number has to decide
      // between equal texts.
      const std::string text = "nome " + std::to_string((i * 37) % 20);
      c.PutField(1, Record, text.c_str());
      c.PutField(2, Record, &i);
    }));
  }
  std::array<std::uint8_t, kKeyBufferSize> key{};
  for (std::int32_t number : numbers) {
    const std::vector<std::uint8_t> record = Read(c, number);
    c.GetKeyValues(record.data(), key.data());
    c.AddKey(key.data(), number);
  }
  // Read after the last insert, because splits replace the root.
  const std::int32_t root = Root(c);
  EXPECT_TRUE(c.VerifyIndexPage(root, nullptr, 60));
  // The last argument is the number of entries expected, and one too few must fail as well.
  EXPECT_FALSE(c.VerifyIndexPage(root, nullptr, 59));
  for (std::int32_t number : numbers) {
    const std::vector<std::uint8_t> record = Read(c, number);
    c.GetKeyValues(record.data(), key.data());
    EXPECT_TRUE(c.VerifyKey(key.data(), number));
    ASSERT_TRUE(c.SearchKey(key.data(), true, false));
    EXPECT_EQ(c.CurrentPage()->GetRecordNumber(c.CurKeyCounter()), number);
  }
  // A record number beyond the records in use fails the check.
  ASSERT_TRUE(c.SearchKey(key.data(), true, false));
  TPage* leaf = Fetch(c, c.CurrentPage()->Number());
  leaf->SetRecordNumber(c.CurKeyCounter(), c.PhysicalRecordsUsed() + 1);
  c.DataTable()->PutPage(leaf);
  EXPECT_FALSE(c.VerifyIndexPage(root, nullptr, 60));
}

TEST_F(BTreeEdgeTest, KeyBitsUpToAHighKeyFollowTheLeafChain) {
  TDataCursor& c = OpenSmall();
  for (int i = 1; i <= 200; ++i) c.AddKey(Numbered(c, i).data(), i);
  TRecordsBitmap bitmap;
  bitmap.SetNumOfBits(300);
  ASSERT_TRUE(c.SearchKey(Numbered(c, 20).data(), true, false));
  TPage* page = Fetch(c, c.CurrentPage()->Number());
  std::int32_t k = c.CurKeyCounter();
  bool restart = true;
  // Sets a bit for each record from entry k up to the high key. The page and k are moved along the
  // leaf chain, so afterwards they name the place where it stopped and that page is the one to
  // give back.
  c.SetKeyBitsUpTo(page, bitmap, restart, k, Numbered(c, 150).data());
  EXPECT_FALSE(restart);
  ASSERT_NE(page, nullptr);
  // It stops on the first entry above the high key, whose bit stays clear; bits 20 to 150 make
  // 131.
  EXPECT_EQ(page->GetRecordNumber(k), 151);
  c.DataTable()->PutPage(page);
  EXPECT_EQ(bitmap.GetTotalBitsSet(), 131);
  EXPECT_FALSE(bitmap.IsBitSet(19));
  EXPECT_TRUE(bitmap.IsBitSet(20));
  EXPECT_TRUE(bitmap.IsBitSet(150));
  EXPECT_FALSE(bitmap.IsBitSet(151));

  // Past every key: to the end of the chain, on the last key.
  bitmap.ClearBits();
  ASSERT_TRUE(c.SearchKey(Numbered(c, 195).data(), true, false));
  page = Fetch(c, c.CurrentPage()->Number());
  k = c.CurKeyCounter();
  c.SetKeyBitsUpTo(page, bitmap, restart, k, Numbered(c, 999).data());
  EXPECT_EQ(page->GetRecordNumber(k), 200);
  c.DataTable()->PutPage(page);
  // Records 195 to 200.
  EXPECT_EQ(bitmap.GetTotalBitsSet(), 6);
}

TEST_F(BTreeEdgeTest, KeyBitsStopAtALeafChainInACircle) {
  TDataCursor& c = OpenSmall();
  for (int i = 1; i <= 100; ++i) c.AddKey(Numbered(c, i).data(), i);
  ASSERT_TRUE(c.SearchKey(Numbered(c, 50).data(), true, false));
  const std::int32_t number = c.CurrentPage()->Number();
  // Taking the leaves by the page and key by key.
  struct TRestore {
    // The switch is not part of the cursor, so the destructor sets it back even if the test ends
    // early.
    ~TRestore() { SetRangeBitsByPage(true); }
  } restore;
  for (bool byPage : {true, false}) {
    SetRangeBitsByPage(byPage);
    TPage* page = Fetch(c, number);
    // The leaf becomes its own right neighbour. No key reaches the high key 999, so without a
    // check on the chain the call would not end.
    page->SetRightNumber(number);
    std::int32_t k = 1;
    bool restart = false;
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(100);
    EXPECT_EQ(CatchEngineError([&] {
                c.SetKeyBitsUpTo(page, bitmap, restart, k, Numbered(c, 999).data());
              }).ErrorCode(),
              VORTAQ_INDEXCORRUPT);
    // After the error the page may already have been given back, in which case the pointer is
    // null.
    if (page != nullptr) c.DataTable()->PutPage(page);
  }
}

// Three page sizes, four compressions and both kinds of uniqueness make 24 configurations.
// Direction and locale vary with the running number i and do not multiply the runs.
std::vector<TTreeConfig> AllConfigs() {
  std::vector<TTreeConfig> configs;
  int i = 0;
  for (std::int32_t page : {1024, 4096, 16384}) {
    for (std::uint8_t compression = 0; compression <= 3; ++compression) {
      for (bool unique : {true, false}) {
        // Keys of an eighth of a page (strings stop at 512) make trees of
        // three levels and more.
        const auto text = static_cast<std::uint16_t>(std::min(page / 8, 500));
        // An even i gives a unique ascending index and an odd one a non-unique descending index.
        // The locale 1046 falls on every third configuration and so meets both kinds.
        configs.push_back({page, compression, unique, i % 2 == 1,
                           static_cast<TLocaleID>(i % 3 == 0 ? 1046 : 0), text});
        ++i;
      }
    }
  }
  return configs;
}

INSTANTIATE_TEST_SUITE_P(Trees, BTreeModelTest, ::testing::ValuesIn(AllConfigs()),
                         [](const auto& Info) { return ConfigName(Info.param); });

}  // namespace btree_test
}  // namespace
}  // namespace vortaq::testing
