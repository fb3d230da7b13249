// A scheduled event's command: it completed only when its program exited 0
// in time; a program past its time-out is killed with everything it
// started; names that could leave the folder run nothing; the server's
// passwords never reach the program.
#include "server/host/event_command.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/engine/data_engine.h"
#include "server/host/host_callbacks.h"
#include "server/host/host_settings.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace event_command_test {

using testing::ReadSystemFile;
using testing::TempFolder;

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary folder
// and scripts.
class EventCommand : public ::testing::Test {
 protected:
  // Only the events folder is created, not a parent named inside Name, so "../outside" ends up
  // beside that folder. The mode 0700 sets the execute bit that Run needs; "plain" below is
  // written without it.
  void Script(const std::string& Name, const std::string& Body) {
    const std::string path = folder_.System("events/" + Name);
    std::filesystem::create_directories(folder_.System("events"));
    testing::WriteSystemFile(path, "#!/bin/sh\n" + Body + "\n");
    ::chmod(path.c_str(), 0700);
  }
  std::string Events() const { return folder_.System("events"); }
  TempFolder folder_;
};

TEST_F(EventCommand, CompletedOnlyWhenTheProgramExitsZero) {
  // The script records its first argument beside itself. Reading back "backup\n" shows that Run
  // passes the event's name as $1; the newline comes from echo.
  Script("backup", "echo \"$1\" > \"$(dirname \"$0\")/ran\"; exit 0");
  Script("fails", "exit 3");
  // $$ is the shell's own process id, so the program itself dies by the signal and has no exit
  // status to report.
  Script("crashes", "kill -SEGV $$");
  TEventCommand events(Events(), std::chrono::seconds(10));
  std::string detail;
  EXPECT_EQ(events.Run("backup", detail), TEventCommand::TOutcome::Completed);
  EXPECT_EQ(ReadSystemFile(folder_.System("events/ran")), "backup\n");
  EXPECT_EQ(events.Run("fails", detail), TEventCommand::TOutcome::Failed);
  EXPECT_NE(detail.find("exited with status 3"), std::string::npos) << detail;
  EXPECT_EQ(events.Run("crashes", detail), TEventCommand::TOutcome::Failed);
  EXPECT_NE(detail.find("ended by signal 11"), std::string::npos) << detail;
}

TEST_F(EventCommand, AtTheTimeOutTheWholeGroupIsKilled) {
  // The program leaves a child behind that would write a file later.
  Script("slow", "(sleep 2; touch \"$(dirname \"$0\")/late\") & sleep 30");
  TEventCommand events(Events(), std::chrono::milliseconds(300));
  std::string detail;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(events.Run("slow", detail), TEventCommand::TOutcome::TimedOut);
  // The script sleeps 30 seconds, so returning within 5 shows that Run does not wait for it to end
  // by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(detail.find("killed at the time-out"), std::string::npos) << detail;
  // The child would create the file about 2 seconds after its start. Run takes at least its 300 ms
  // and this wait adds 2.5 seconds, so a surviving child would have left the file by the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_FALSE(std::filesystem::exists(folder_.System("events/late")));
}

TEST_F(EventCommand, CancelKillsARunningProgramAndStartsNoMore) {
  Script("slow", "sleep 30");
  TEventCommand events(Events(), std::chrono::seconds(60));
  TEventCommand::TOutcome outcome{};
  // Run blocks until the program ends, so it needs its own thread. The outcome is read only after
  // join, which orders the write before the read.
  std::thread run([&] {
    std::string detail;
    outcome = events.Run("slow", detail);
  });
  while (events.Running() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait for Running() matters: a Cancel before the start would test only the refusal of a new
  // program, not the killing of a running one.
  events.Cancel();
  run.join();
  EXPECT_EQ(outcome, TEventCommand::TOutcome::Cancelled);
  EXPECT_EQ(events.Running(), 0);
  std::string detail;
  // Cancel lasts for the object's life here: the script still exists, yet a later Run is refused.
  EXPECT_EQ(events.Run("slow", detail), TEventCommand::TOutcome::Cancelled);
}

TEST_F(EventCommand, NamesThatCouldLeaveTheFolderRunNothing) {
  Script("ok", "exit 0");
  std::filesystem::create_directories(folder_.System("events/sub"));
  testing::WriteSystemFile(folder_.System("events/plain"),
                           "#!/bin/sh\nexit 0\n");  // not executable
  // The target outside really exists and is executable, so its refusal cannot come from a missing
  // file.
  Script("../outside", "exit 0");
  TEventCommand events(Events(), std::chrono::seconds(10));
  // "sub/../ok" would resolve to a runnable script and is still refused for its form, while "sub"
  // is a directory.
  for (const std::string name :
       {"", ".", "..", "../outside", "sub", "sub/../ok", "ok\n", "a\\b", "missing", "plain"}) {
    std::string detail;
    EXPECT_EQ(events.Run(name, detail), TEventCommand::TOutcome::NoCommand) << name;
  }
  std::string detail;
  // The control case: the same object still runs a good name, so the refusals above do not come
  // from a broken setup.
  EXPECT_EQ(events.Run("ok", detail), TEventCommand::TOutcome::Completed);
  TEventCommand none("", std::chrono::seconds(10));
  EXPECT_EQ(none.Run("ok", detail), TEventCommand::TOutcome::NoCommand);
}

TEST_F(EventCommand, TheHostsCallbackRunsTheCommandWithoutThePasswords) {
  // The program took its passwords out of the environment when it read
  // them; the command sees what is left.
  ::setenv(kConfigPasswordVariable, "segredo da config", 1);
  THostSettings settings;
  THostSecrets secrets;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(ReadSecrets(settings, secrets, error, warnings));
  Script("env", "env > \"$(dirname \"$0\")/env.txt\"");
  Script("no", "exit 1");

  // Declared first, the engine is destroyed last and outlives the callbacks registered with it.
  TDataEngine engine;
  THostLog log;
  ASSERT_TRUE(log.Open(folder_.System("host.log"), error));
  TLogRecordStore records;
  ASSERT_TRUE(records.Open("", 10, error));
  TEventCommand events(Events(), std::chrono::seconds(10));
  THostCallbacks callbacks(log, records, events);
  callbacks.Register(engine);
  std::string name = "env";
  bool completed = false;
  engine.ServerScheduledEventCallback()(engine.ServerScheduledEventClientData(), name, completed);
  EXPECT_TRUE(completed);
  const std::string env = ReadSystemFile(folder_.System("events/env.txt"));
  // Without this check, a command that never ran would also pass the search for the password.
  EXPECT_FALSE(env.empty());
  EXPECT_EQ(env.find("segredo"), std::string::npos);
  // completed is still true from the first call, so the false below must have been written by the
  // callback.
  name = "no";
  engine.ServerScheduledEventCallback()(engine.ServerScheduledEventClientData(), name, completed);
  EXPECT_FALSE(completed);
  EXPECT_NE(ReadSystemFile(folder_.System("host.log")).find("WARN Scheduled event no: "),
            std::string::npos);
  // Unregistering comes while both the engine and the callbacks object are alive, so the engine
  // keeps no pointer to a destroyed object.
  THostCallbacks::Unregister(engine);
}

}  // namespace event_command_test
}  // namespace
}  // namespace vortaq
