// Raw printing: jobs to a loopback print scheduler, and writes to files and
// devices. Nothing here reaches another address or a real printer.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "print/raw_printer.h"
#include "support/fake_ipp_server.h"
#include "testing/temp_folder.h"

namespace vortaq::print {
namespace {
namespace print_test {

using testing::FakeIppServer;
using vortaq::testing::ReadSystemFile;
using vortaq::testing::TempFolder;
using vortaq::testing::WriteSystemFile;

// Every byte value, twice: raw means no byte is changed, added or dropped.
std::string EveryByte() {
  // Built with += one char at a time, so the zero bytes count like the others: the result is 512
  // bytes long, and the second round puts 0x00 straight after 0xFF.
  std::string bytes;
  for (int round = 0; round < 2; ++round) {
    // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  }
  return bytes;
}

// Only a slash decides the kind: "os.txt" alone is a queue name, while "./os.txt" is a file. The
// empty setting has no slash either, so it counts as a queue, and the name is kept exactly as
// given in both kinds.
TEST(RawTarget, ANameWithASlashIsAPath) {
  const struct {
    const char* setting;
    RawTarget::Kind kind;
  } cases[] = {
      {"/dev/usb/lp0", RawTarget::Kind::kPath},
      {"./os.txt", RawTarget::Kind::kPath},
      {"saida/os.txt", RawTarget::Kind::kPath},
      {"EPSON_TM_T20", RawTarget::Kind::kQueue},
      {"os.txt", RawTarget::Kind::kQueue},
      {"", RawTarget::Kind::kQueue},
  };
  for (const auto& c : cases) {
    const RawTarget t = RawTarget::FromSetting(c.setting);
    EXPECT_EQ(t.kind, c.kind) << c.setting;
    EXPECT_EQ(t.name, c.setting);
  }
}

// Follows one job from PrintRaw to the fake scheduler's record: the queue comes from the request's
// path, the title and format from IPP attributes, and the data from what follows the IPP message
// in the body.
TEST(RawPrinter, AQueueGetsOneRawJobWithTheBytesAsGiven) {
  FakeIppServer scheduler({"Caixa"});
  const std::string bytes = EveryByte();
  const RawPrintResult r = PrintRaw(RawTarget::FromSetting("Caixa"), "Ordem de Serviços", bytes,
                                    {scheduler.server()});
  ASSERT_EQ(r.status, RawPrintStatus::kPrinted) << r.error;
  const auto jobs = scheduler.Jobs();
  // Fatal on purpose: the checks below index jobs[0], which must exist.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(r.jobId, jobs[0].id);
  EXPECT_EQ(jobs[0].queue, "Caixa");
  EXPECT_EQ(jobs[0].name, "Ordem de Serviços");
  EXPECT_EQ(jobs[0].format, "application/vnd.cups-raw");
  EXPECT_TRUE(jobs[0].lastDocument);
  EXPECT_FALSE(jobs[0].cancelled);
  EXPECT_EQ(jobs[0].data, bytes);
}

// With no bytes to send, a document request must still reach the scheduler: the fake sets
// lastDocument only when it accepts a Send-Document, so a job that was merely created would fail
// here.
TEST(RawPrinter, AnEmptyJobIsStillAJob) {
  FakeIppServer scheduler({"Caixa"});
  const RawPrintResult r = PrintRaw(RawTarget::FromSetting("Caixa"), "Ordem de Serviços", "",
                                    {scheduler.server()});
  ASSERT_EQ(r.status, RawPrintStatus::kPrinted) << r.error;
  const auto jobs = scheduler.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].lastDocument);
  EXPECT_EQ(jobs[0].data, "");
}

// Three ways to have no printer give the same kNotFound: a queue the scheduler does not have, an
// empty name, and no scheduler answering.
TEST(RawPrinter, APrinterThatCannotBeOpenedGetsNothing) {
  FakeIppServer scheduler({"Caixa"});
  const RawPrintResult unknown =
      PrintRaw(RawTarget::FromSetting("Balcao"), "Ordem de Serviços", "x", {scheduler.server()});
  EXPECT_EQ(unknown.status, RawPrintStatus::kNotFound);
  EXPECT_FALSE(unknown.error.empty());
  // The fake records a job only for a queue in its set, so an empty list shows that nothing was
  // queued under another name.
  EXPECT_TRUE(scheduler.Jobs().empty());

  const RawPrintResult empty =
      PrintRaw(RawTarget::FromSetting(""), "Ordem de Serviços", "x", {scheduler.server()});
  EXPECT_EQ(empty.status, RawPrintStatus::kNotFound);

  // No scheduler at all: a port where nothing listens.
  std::string deadServer;
  {
    // The server lives only inside this block. Its address is copied out first, and once it is
    // destroyed the port it held has no listener.
    FakeIppServer gone({});
    deadServer = gone.server();
  }
  const RawPrintResult noScheduler =
      PrintRaw(RawTarget::FromSetting("Caixa"), "Ordem de Serviços", "x", {deadServer});
  EXPECT_EQ(noScheduler.status, RawPrintStatus::kNotFound);
}

// The job is created before its document is refused, so it would stay in the queue without data.
// The cancelled flag is set only by a Cancel-Job carrying that job's id, which shows that PrintRaw
// cleans up after the failure.
TEST(RawPrinter, ARefusedDocumentFailsAndCancelsTheJob) {
  FakeIppServer scheduler({"Caixa"});
  scheduler.RefuseDocuments();
  const RawPrintResult r =
      PrintRaw(RawTarget::FromSetting("Caixa"), "Ordem de Serviços", "x", {scheduler.server()});
  EXPECT_EQ(r.status, RawPrintStatus::kFailed);
  const auto jobs = scheduler.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].cancelled);
}

TEST(RawPrinter, AFileGetsExactlyTheBytesReplacingWhatWasThere) {
  TempFolder temp;
  const std::string path = temp.System("os.txt");
  // The old content is longer than the new on purpose: 5000 bytes against 512. Writing over it
  // without truncating would leave 4488 old bytes at the end, and the comparison would fail.
  WriteSystemFile(path, std::string(5000, 'o'));
  const std::string bytes = EveryByte();
  const RawPrintResult r = PrintRaw(RawTarget::FromSetting(path), "ignored", bytes);
  ASSERT_EQ(r.status, RawPrintStatus::kPrinted) << r.error;
  // No scheduler takes part in a write to a path, so the job id stays 0.
  EXPECT_EQ(r.jobId, 0);
  EXPECT_EQ(ReadSystemFile(path), bytes);

  // The file holds 512 bytes from the first write, so an empty job must still open and truncate
  // it, not skip the write or remove the file.
  ASSERT_EQ(PrintRaw(RawTarget::FromSetting(path), "ignored", "").status, RawPrintStatus::kPrinted);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(RawPrinter, ADeviceIsWrittenAsItIs) {
  // A named pipe stands in for a printer device: it must be opened as it is,
  // not replaced by a file.
  TempFolder temp;
  const std::string device = temp.System("lp0");
  ASSERT_EQ(::mkfifo(device.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe for reading blocks until a writer opens it, and the reverse, so the reader
  // needs its own thread, started before PrintRaw.
  std::thread printer([&] { received = ReadSystemFile(device); });
  const std::string bytes = "\x1B@Ordem 42\r\n\x1DV\x00";
  const RawPrintResult r = PrintRaw(RawTarget::FromSetting(device), "ignored", bytes);
  // Joining comes before any check: it makes received complete and free to read from this thread,
  // and a fatal assertion that returned with the thread still joinable would end the whole
  // program.
  printer.join();
  ASSERT_EQ(r.status, RawPrintStatus::kPrinted) << r.error;
  EXPECT_EQ(received, bytes);
  struct stat info {};
  // Looks at the path again after printing: a write to a temporary file renamed over it would have
  // left a regular file here.
  ASSERT_EQ(::stat(device.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(RawPrinter, APathThatCannotBeOpenedGetsNothing) {
  TempFolder temp;
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing folder", temp.System("no/such/folder/os.txt")},
      {"a folder", temp.System("")},
  };
  for (const auto& c : cases) {
    // The target is filled in by hand, so the case tests opening a path and does not depend on how
    // FromSetting classifies it.
    RawTarget target;
    target.kind = RawTarget::Kind::kPath;
    target.name = c.path;
    const RawPrintResult r = PrintRaw(target, "ignored", "x");
    EXPECT_EQ(r.status, RawPrintStatus::kNotFound) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name;
  }
}

}  // namespace print_test
}  // namespace
}  // namespace vortaq::print
