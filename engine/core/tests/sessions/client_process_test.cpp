// The process text's two fields: computer names that end in digits stay
// apart from the process id.
#include "core/sessions/client_process.h"

#include <gtest/gtest.h>

#include <string>

#include "library/os/process.h"

namespace vortaq {
namespace {
namespace client_process_test {

// The last separator counts, so "A#B#12" gives "A#B" and "12". The process part must be digits and
// not empty, but it stays text, which keeps the leading zero of "04242". An empty computer name is
// accepted.
TEST(ClientProcess, TheTextSplitsIntoItsTwoFieldsAndNothingElseDoes) {
  const struct {
    const char* text;
    bool splits;
    const char* computer;
    const char* process;
  } cases[] = {
      {"PC10#4242", true, "PC10", "4242"},
      {"PC1#04242", true, "PC1", "04242"},
      {"A#B#12", true, "A#B", "12"},
      {"#7", true, "", "7"},
      {"PC104242", false, "", ""},  // an older client's bare text
      {"PC1#", false, "", ""},
      {"PC1#12x", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string computer, process;
    EXPECT_EQ(SplitProcessText(c.text, computer, process), c.splits) << c.text;
    // After a refusal the two output strings are not checked, so callers should go by the return
    // value.
    if (!c.splits) continue;
    EXPECT_EQ(computer, c.computer) << c.text;
    EXPECT_EQ(process, c.process) << c.text;
  }
}

// Ties the writer to the parser: the text built for the running process must split back into the
// same name and id.
TEST(ClientProcess, ThisProcessesTextGivesBackItsComputerAndId) {
  std::string computer, process;
  ASSERT_TRUE(SplitProcessText(ClientProcessText(), computer, process)) << ClientProcessText();
  EXPECT_EQ(computer, ClientComputerName());
  EXPECT_EQ(process, std::to_string(OSGetCurrentProcessID()));
  EXPECT_LE(ClientComputerName().size(), 15u);
  EXPECT_EQ(ClientComputerName().find('#'), std::string::npos);
}

}  // namespace client_process_test
}  // namespace
}  // namespace vortaq
