// The application hooks: exceptions go to the display that is set, the
// silent abort to none, and the dialogs answer false until set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/classes/exceptions.h"
#include "db/datasets/application.h"

namespace vortaq::db {
namespace {
namespace application_test {

TEST(ApplicationTest, HandledExceptionsGoToTheDisplayButTheSilentAbort) {
  std::vector<std::string> shown;
  TObject sender;
  Application().OnException = [&](TObject* from, std::exception_ptr e) {
    EXPECT_EQ(from, &sender);
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      shown.push_back(x.what());
    }
  };
  for (int i = 0; i < 3; ++i) {
    try {
      if (i == 0) throw EDatabaseError("primeiro");
      if (i == 1) Abort();
      throw std::runtime_error("terceiro");
    } catch (...) {
      Application().HandleException(&sender);
    }
  }
  Application().OnException = nullptr;
  EXPECT_EQ(shown, (std::vector<std::string>{"primeiro", "terceiro"}));
  // Without a display the error goes to the error stream and nothing throws.
  try {
    throw EDatabaseError("sem tela");
  } catch (...) {
    EXPECT_NO_THROW(Application().HandleException(nullptr));
  }
  EXPECT_FALSE(Application().PasswordDialog);
  EXPECT_FALSE(Application().RemoteLoginDialog);
}

}  // namespace application_test
}  // namespace
}  // namespace vortaq::db
