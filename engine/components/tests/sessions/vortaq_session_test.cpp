#include "components/sessions/vortaq_session.h"

#include <gtest/gtest.h>

#include "support/unit_fixture.h"

namespace vortaq::components {
namespace {

using SessionComponent = testing::UnitTest;

TEST_F(SessionComponent, ActivationStartsTheEngineAndAnEngineSession) {
  TVORTAQEngine& engine = Engine();
  db::TComponent owner(nullptr);
  auto* session = new TVORTAQSession(&owner);
  EXPECT_FALSE(session->Default());
  EXPECT_EQ(engine.SessionCount(), 2);
  session->SetActive(true);
  EXPECT_TRUE(engine.Active());
  ASSERT_NE(session->Handle(), nullptr);
  EXPECT_TRUE(engine.Handle()->IsDataSession(session->Handle()));
  session->SetActive(false);
  EXPECT_EQ(session->Handle(), nullptr);
  EXPECT_EQ(engine.Handle()->DataSessionCount(), 0u);
  EXPECT_TRUE(engine.Active());  // the engine stays up

  // Going, an active session closes its engine session and leaves the list.
  session->SetActive(true);
  delete session;
  EXPECT_EQ(engine.Handle()->DataSessionCount(), 0u);
  EXPECT_EQ(engine.SessionCount(), 1);
  EXPECT_EQ(owner.ComponentCount(), 0);
}

// The first session registered is the default one, even when it is not
// the unit's.
TEST_F(SessionComponent, TheFirstSessionInTheListIsTheDefault) {
  TVORTAQEngine& engine = Engine();
  delete GetDefaultSession();
  EXPECT_EQ(engine.SessionCount(), 0);
  TVORTAQSession first(nullptr), second(nullptr);
  EXPECT_TRUE(first.Default());
  EXPECT_FALSE(second.Default());
}

}  // namespace
}  // namespace vortaq::components
