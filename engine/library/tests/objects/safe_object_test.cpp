/*
 * Exercises a process-wide registry that gives each live object an integer handle and finds the
 * object again by handle, kind and owning session. Constructing a TSafeObject registers it and
 * destroying it removes it, so the tests drive the registry through object lifetimes alone and
 * then ask the static lookups what they see. The cases go from simple lookups to stale and forged
 * handles, and end with eight threads doing everything at once. The registry is shared, so live
 * counts are compared with a baseline rather than with fixed numbers.
 */
#include "library/objects/safe_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace vortaq {
namespace {
namespace safe_object_test {

// The kind constant is also what the constructor passes to the base, so the kind an object
// registers under and the kind its type declares cannot drift apart. The other fakes follow the
// same pattern.
struct TFakeSession : TSafeObject {
  static constexpr TSafeObjectKind kSafeObjectKind = TSafeObjectKind::ServerSession;
  TFakeSession() : TSafeObject(kSafeObjectKind) {}
};

struct TFakeCursor : TSafeObject {
  static constexpr TSafeObjectKind kSafeObjectKind = TSafeObjectKind::Cursor;
  explicit TFakeCursor(TSafeHandle owner = 0) : TSafeObject(kSafeObjectKind, owner) {}
  // A value other than zero, so that reading it through a looked-up pointer shows that the whole
  // derived object was reached.
  int rows = 42;
};

struct TFakeBlob : TSafeObject {
  static constexpr TSafeObjectKind kSafeObjectKind = TSafeObjectKind::BlobBuffer;
  TFakeBlob() : TSafeObject(kSafeObjectKind) {}
};

// Written out by hand: a new kind is not covered by the loops below until it is added here.
constexpr TSafeObjectKind kAllKinds[] = {
    TSafeObjectKind::ServerSession, TSafeObjectKind::DatabaseDirectory, TSafeObjectKind::Cursor,
    TSafeObjectKind::BlobBuffer, TSafeObjectKind::Statement};

TEST(SafeObject, ZeroNeverNamesAnObject) {
  TFakeCursor live;
  EXPECT_NE(live.Handle(), 0u);
  EXPECT_FALSE(TSafeObject::IsObject(0));
  for (TSafeObjectKind kind : kAllKinds) EXPECT_FALSE(TSafeObject::IsObject(0, kind));
  EXPECT_EQ(TSafeObject::FindObject<TFakeCursor>(0), nullptr);
}

TEST(SafeObject, LiveObjectIsFoundOnlyUnderItsOwnKind) {
  for (TSafeObjectKind kind : kAllKinds) {
    TSafeObject object(kind);
    EXPECT_TRUE(TSafeObject::IsObject(object.Handle()));
    for (TSafeObjectKind other : kAllKinds)
      EXPECT_EQ(TSafeObject::IsObject(object.Handle(), other), other == kind);
  }
}

TEST(SafeObject, TypedLookupReturnsTheObjectOrNothing) {
  TFakeCursor cursor;
  TFakeBlob blob;
  EXPECT_EQ(TSafeObject::FindObject<TFakeCursor>(cursor.Handle()), &cursor);
  EXPECT_EQ(TSafeObject::FindObject<TFakeCursor>(cursor.Handle())->rows, 42);
  EXPECT_EQ(TSafeObject::FindObject<TFakeBlob>(blob.Handle()), &blob);
  // Both objects are live here, so only the difference in kind can make these lookups fail. A hit
  // would hand out a pointer of the wrong type.
  EXPECT_EQ(TSafeObject::FindObject<TFakeCursor>(blob.Handle()), nullptr);
  EXPECT_EQ(TSafeObject::FindObject<TFakeBlob>(cursor.Handle()), nullptr);
}

TEST(SafeObject, OwnerCheckKeepsAnotherSessionsObjectsOut) {
  TFakeSession mine, theirs;
  TFakeCursor cursor(mine.Handle());
  EXPECT_EQ(cursor.OwnerSession(), mine.Handle());
  EXPECT_EQ(TSafeObject::FindObject<TFakeCursor>(cursor.Handle(), mine.Handle()), &cursor);
  // The other session is live as well, so the refusal comes from comparing owners, not from a dead
  // handle.
  EXPECT_EQ(TSafeObject::FindObject<TFakeCursor>(cursor.Handle(), theirs.Handle()), nullptr);
  // An owner of 0 that is passed explicitly is compared too; it does not stand for any owner.
  EXPECT_EQ(TSafeObject::FindObject<TFakeCursor>(cursor.Handle(), 0), nullptr);
}

TEST(SafeObject, DestroyedObjectIsNoLongerFound) {
  auto cursor = std::make_unique<TFakeCursor>();
  // Copied out first, because the object cannot be asked for its handle once it is gone.
  const TSafeHandle handle = cursor->Handle();
  ASSERT_TRUE(TSafeObject::IsObject(handle, TSafeObjectKind::Cursor));
  cursor.reset();
  EXPECT_FALSE(TSafeObject::IsObject(handle));
  EXPECT_FALSE(TSafeObject::IsObject(handle, TSafeObjectKind::Cursor));
  EXPECT_EQ(TSafeObject::FindObject<TFakeCursor>(handle), nullptr);
}

TEST(SafeObject, LiveCountFollowsTheObjectsOfEachKind) {
  const std::size_t cursors = TSafeObject::LiveCount(TSafeObjectKind::Cursor);
  const std::size_t blobs = TSafeObject::LiveCount(TSafeObjectKind::BlobBuffer);
  {
    TFakeCursor a, b;
    auto blob = std::make_unique<TFakeBlob>();
    EXPECT_EQ(TSafeObject::LiveCount(TSafeObjectKind::Cursor), cursors + 2);
    EXPECT_EQ(TSafeObject::LiveCount(TSafeObjectKind::BlobBuffer), blobs + 1);
    // Destroyed before the cursors, to show that one kind's count falls on its own.
    blob.reset();
    EXPECT_EQ(TSafeObject::LiveCount(TSafeObjectKind::BlobBuffer), blobs);
  }
  EXPECT_EQ(TSafeObject::LiveCount(TSafeObjectKind::Cursor), cursors);
}

TEST(SafeObject, StaleHandleNeverNamesALaterObject) {
  TSafeHandle stale;
  {
    TFakeCursor first;
    stale = first.Handle();
  }
  // Churn through many objects (one live at a time, the case where a slot
  // would be reused soonest), keeping a sample alive at the end.
  std::set<TSafeHandle> seen;
  for (int i = 0; i < 100000; ++i) {
    TFakeCursor next;
    ASSERT_NE(next.Handle(), stale);
    // Every 97th handle is kept, 1031 in all (i = 0, 97, ... 99910), to compare with the handles
    // given out below.
    if (i % 97 == 0) seen.insert(next.Handle());
  }
  std::vector<std::unique_ptr<TFakeCursor>> live;
  for (int i = 0; i < 1000; ++i) {
    // These stay alive together, so their handles must differ from one another as well as from the
    // sample; insert reports false for a repeat.
    live.push_back(std::make_unique<TFakeCursor>());
    ASSERT_NE(live.back()->Handle(), stale);
    ASSERT_TRUE(seen.insert(live.back()->Handle()).second) << "handle given out twice";
  }
  EXPECT_FALSE(TSafeObject::IsObject(stale));
  EXPECT_FALSE(TSafeObject::IsObject(stale, TSafeObjectKind::Cursor));
}

TEST(SafeObject, ForgedHandlesAreRejected) {
  TFakeCursor cursor;
  const TSafeHandle h = cursor.Handle();
  // Works as a mask only while kMaxObjects is a power of two: the low bits of a handle are the
  // slot, the bits above it the generation.
  const TSafeHandle slotMask = TSafeObject::kMaxObjects - 1;
  const TSafeHandle forged[] = {
      h & slotMask,                        // generation 0
      h ^ (1u << TSafeObject::kSlotBits),  // same slot, other generation
      (h & ~slotMask) | slotMask,          // a slot never used
      0xFFFFFFFFu,
      static_cast<TSafeHandle>(reinterpret_cast<std::uintptr_t>(&cursor)),  // an address
  };
  for (TSafeHandle f : forged) {
    // A made-up value, such as the address, may happen to equal the real handle, which is rightly
    // found.
    if (f == h) continue;
    EXPECT_FALSE(TSafeObject::IsObject(f)) << std::hex << f;
    EXPECT_EQ(TSafeObject::FindObject<TFakeCursor>(f), nullptr) << std::hex << f;
  }
  std::mt19937 rng(12345);
  for (int i = 0; i < 100000; ++i) {
    const TSafeHandle f = static_cast<TSafeHandle>(rng());
    if (f != h) {
      ASSERT_NE(TSafeObject::FindObject<TFakeCursor>(f), &cursor);
    }
  }
}

// Threads create, look up and destroy objects at once. Each thread's own
// live objects must always be found, its destroyed ones never; lookups of
// the other threads' handles must not disturb anything.
TEST(SafeObject, ConcurrentRegistrationLookupAndDestruction) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 4000;
  // The entries start at 0, which names no object, so reading one before its thread has published
  // is simply a miss.
  std::vector<std::atomic<TSafeHandle>> published(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t) + 1);
      std::vector<std::unique_ptr<TFakeCursor>> mine;
      std::vector<TSafeHandle> gone;
      for (int round = 0; round < kRounds; ++round) {
        // Half the rounds create and a quarter destroy, so a thread gains about one object in four
        // rounds: near 1000 live at the end of 4000, or 8000 over all threads.
        switch (rng() % 4) {
          case 0:
          case 1:
            mine.push_back(std::make_unique<TFakeCursor>());
            // Relaxed order is enough: readers use the handle only as a number and reach no data
            // through it.
            published[t].store(mine.back()->Handle(), std::memory_order_relaxed);
            break;
          case 2:
            if (!mine.empty()) {
              const std::size_t i = rng() % mine.size();
              gone.push_back(mine[i]->Handle());
              mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(i));
            }
            break;
          default: {
            // Someone else's handle may live or not; either answer is fine,
            // but a hit must be a cursor.
            const TSafeHandle other = published[rng() % kThreads].load(std::memory_order_relaxed);
            if (TSafeObject::IsObject(other, TSafeObjectKind::BlobBuffer)) ++failures;
            (void)TSafeObject::IsObject(other, TSafeObjectKind::Cursor);
            break;
          }
        }
        if (!mine.empty()) {
          const auto& probe = mine[rng() % mine.size()];
          // Only this thread destroys what is in mine, so a miss here cannot be explained by
          // another thread's work.
          if (TSafeObject::FindObject<TFakeCursor>(probe->Handle()) != probe.get()) ++failures;
        }
        if (!gone.empty() && TSafeObject::IsObject(gone[rng() % gone.size()])) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace safe_object_test
}  // namespace
}  // namespace vortaq
