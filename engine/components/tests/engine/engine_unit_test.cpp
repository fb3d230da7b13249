#include "components/engine/engine_unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/sessions/vortaq_session.h"
#include "db/classes/exceptions.h"
#include "support/unit_fixture.h"

namespace vortaq::components {
namespace {
namespace engine_unit_test {

using testing::EngineErrorOf;
using testing::ErrorOf;


TEST(EngineUnit, StartingMakesTheEngineAndTheDefaultSession) {
  EXPECT_EQ(GetEngineComponent(), nullptr);
  EXPECT_EQ(GetDefaultSession(), nullptr);
  {
    TComponentsUnit unit;
    TVORTAQEngine* engine = GetEngineComponent();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->Handle(), GetDataEngine());
    EXPECT_FALSE(engine->Active());
    EXPECT_GT(engine->Handle()->LocaleCount(), 1u);
    TVORTAQSession* session = GetDefaultSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->SessionName(), "Default");
    EXPECT_TRUE(session->Default());
    EXPECT_FALSE(session->Active());
    EXPECT_EQ(engine->SessionCount(), 1);
    // A second start only counts.
    InitializeComponentsUnit();
    EXPECT_EQ(GetEngineComponent(), engine);
    EXPECT_EQ(engine->SessionCount(), 1);
    FinalizeComponentsUnit();
    EXPECT_EQ(GetEngineComponent(), engine);
  }
  EXPECT_EQ(GetEngineComponent(), nullptr);
  EXPECT_EQ(GetDefaultSession(), nullptr);
}

// An application-placed engine component is the same instance; a third one
// is refused; freeing the placed one leaves everything as it was.
TEST(EngineUnit, APlacedEngineSharesTheInstance) {
  TComponentsUnit unit;
  TVORTAQEngine* engine = GetEngineComponent();
  db::TComponent form(nullptr);
  auto* placed = new TVORTAQEngineRef(&form);
  EXPECT_EQ(placed->Engine(), engine);
  (*placed)->SetMaxTableDataBufferCount(500);
  EXPECT_EQ(engine->MaxTableDataBufferCount(), 500);

  EXPECT_EQ(ErrorOf([&] { TVORTAQEngineRef third(&form); }), "An engine component already exists");
  EXPECT_EQ(form.ComponentCount(), 1);

  engine->SetActive(true);
  delete placed;
  EXPECT_EQ(GetEngineComponent(), engine);
  EXPECT_TRUE(engine->Active());
  EXPECT_EQ(engine->MaxTableDataBufferCount(), 500);
  EXPECT_EQ(engine->Handle()->MaxDataBufferCount(), 500);
  EXPECT_EQ(GetDefaultSession()->SessionName(), "Default");

  // Placed once more, then freed with its owner.
  auto* again = new TVORTAQEngineRef(&form);
  EXPECT_EQ(again->Engine(), engine);
}

// The placed engine outlives the unit's end: the last reference frees it.
TEST(EngineUnit, TheLastReferenceFreesTheInstance) {
  auto* placed = static_cast<TVORTAQEngineRef*>(nullptr);
  InitializeComponentsUnit();
  placed = new TVORTAQEngineRef(nullptr);
  TVORTAQEngine* engine = GetEngineComponent();
  GetDefaultSession()->SetActive(true);
  FinalizeComponentsUnit();
  EXPECT_EQ(GetEngineComponent(), engine);
  EXPECT_TRUE(engine->Active());
  EXPECT_TRUE(GetDefaultSession()->Active());
  delete placed;
  EXPECT_EQ(GetEngineComponent(), nullptr);
  EXPECT_EQ(GetDefaultSession(), nullptr);
}

TEST(EngineUnit, SessionsNeedTheEngineComponent) {
  EXPECT_EQ(ErrorOf([] { TVORTAQSession session(nullptr); }), "No engine component exists");
}

// Starts, ends, placements and releases from several threads at once: at
// every moment at most the unit and one placed reference hold the
// instance, and the last one frees it.
TEST(EngineUnit, TheSingletonIsMadeAndFreedFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> placed{0}, refused{0}, wrongInstance{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        try {
          if ((t + i) % 3 == 0) {
            // Refused too while two placed references hold the instance.
            TComponentsUnit unit;
            if (GetEngineComponent() == nullptr || GetDefaultSession() == nullptr)
              ++wrongInstance;
            continue;
          }
          TVORTAQEngineRef ref(nullptr);
          ++placed;
          if (ref.Engine() != GetEngineComponent() || ref->EngineVersion() != "4.29 Build 1")
            ++wrongInstance;
        } catch (const db::EDatabaseError& e) {
          if (std::string(e.what()) != "An engine component already exists") ++wrongInstance;
          ++refused;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongInstance.load(), 0);
  EXPECT_GT(placed.load(), 0);
  EXPECT_EQ(GetEngineComponent(), nullptr);
  EXPECT_EQ(GetDefaultSession(), nullptr);
}

// Sessions made and freed on several threads while others look them up:
// the session list stays whole under its lock.
TEST(EngineUnit, SessionsComeAndGoOnSeveralThreads) {
  TComponentsUnit unit;
  TVORTAQEngine* engine = GetEngineComponent();
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> lost{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string name = "T" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        auto session = std::make_unique<TVORTAQSession>(nullptr);
        session->SetSessionName(name);
        const int number = engine->AllocSessionNumber();
        if (engine->FindSession(name) != session.get()) ++lost;
        if (engine->FindSession("") != GetDefaultSession()) ++lost;
        db::TStringList names;
        engine->GetSessionNames(names);
        if (names.IndexOf(name) < 0 || engine->SessionCount() < 2) ++lost;
        engine->FreeSessionNumber(number);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(engine->SessionCount(), 1);
  EXPECT_EQ(engine->AllocSessionNumber(), 0);
}

}  // namespace engine_unit_test
}  // namespace
}  // namespace vortaq::components
