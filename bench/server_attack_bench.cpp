// The attacks on the vortaq-dbserver program that its limits answer, at
// full scale against the real program on the loopback, with the figures
// they leave:
//  - pending flood: four addresses (127.0.0.2 to .5) each hold 64 sockets
//    that never log in, each reopened as soon as the server closes it,
//    while a fifth (127.0.0.1) logs in 55 times: how many log-ins got
//    through within 2 s each;
//  - statement bombs: six connections at once send a PREPARESTMT of about
//    250 KB that inflates to 250 MiB: each answer's code and time, and the
//    server's peak resident memory over its resident memory before;
//  - guessed passwords: eight wrong passwords for a user from 127.0.0.2,
//    then the right one from 127.0.0.2 and from 127.0.0.3: the codes;
//  - held requests: for each shape CxM, C connections of a user with no
//    rights at all each send a compressed request one byte short of its
//    total of M MiB (max_message set to M) and hold it: the server's peak
//    resident memory over its resident memory before, the time another
//    client takes to log in and be answered meanwhile, whether that other
//    user's own request of M MiB (a put-BLOB of incompressible bytes, sent
//    plain) is served or refused with 11016 (the memory is spent), and the
//    server's resident memory a few seconds after the holders have closed.
//
//   server_attack_bench [--server PROGRAM] [--runs N] [--held SHAPES]
//                       [--budget MIB] [--only-held]
// --held: the shapes, "50x8,200x4,3x256" by default; --budget sets
// max_message_memory (the server's default when not given); --only-held
// runs those alone.
// --server: another build of vortaq-dbserver (an older one, to compare);
// by default the program built beside this one. With --runs N (1 by
// default) the flood and bomb figures are given as minimum, median and
// maximum of N runs, each on a fresh server. The smoke run (bench_smoke.h)
// makes 5 spaced log-ins in the flood instead of 55: the attempts are
// half a second apart, so 55 of them only hold its test slot waiting.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke.h"
#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "library/digest/md5.h"
#include "server/config/configuration.h"
#include "server_program.h"
#include "server/protocol/message_codec.h"
#include "server/protocol/message_format.h"
#include "server/protocol/message_transfer.h"
#include "server/protocol/request_codes.h"
#include "server/protocol/stream_socket.h"
#include "server/testing/hostile_peer.h"
#include "fast_path_flags.h"

extern char** environ;

namespace {

using namespace vortaq;
using bench::ReadWhole;
using testing::ConnectFrom;
using testing::StatusKilobytes;
using Clock = std::chrono::steady_clock;

constexpr char kConfigPassword[] = "chave da configuracao";
constexpr char kWirePassword[] = "brimwastoke";
constexpr std::int64_t kMiB = 1024 * 1024;

class TNoLog final : public TServerLogSink {
 public:
  void LogEvent(TLogCategory, TLogEventType, const std::string&) override {}
};

// The program on free loopback ports over a configuration with the user
// "clerk", its log in Folder; stopped with SIGTERM when the object goes.
class TServerProgram : public bench::TServerInFolder {
 public:
  TServerProgram(TDataEngine& Engine, const std::string& Folder, const std::string& Program,
                 const std::string& Limits = "") {
    std::filesystem::create_directories(Folder);
    const std::string config = Folder + "/dbsrvr.scf";
    {
      TNoLog nolog;
      TConfiguration c(Engine, &nolog);
      c.SetFileName(config);
      c.SetPassword(kConfigPassword);
      c.ReadFromFile();
      c.AddUser("clerk", "segredo", "", false, 1000);
      c.AddUser("chefe", "do chefe", "", false, 1000);
      c.ModifyUserPassword(kDefaultAdminName, "outra-senha");
      c.WriteToFile();
    }
    Start(Program, Folder, config, "main_thread_cache = 10\n", kConfigPassword,
          std::chrono::milliseconds(30000), Limits.empty() ? "" : "[limits]\n" + Limits);
  }
};

// One connection speaking the protocol by hand, plain, from a loopback
// address of its own.
class TRawClient {
 public:
  TRawClient(TDataEngine& Engine, std::uint16_t Port, const std::string& From)
      : FEngine(Engine), FSocket(ConnectFrom(From, Port)), FRequest(Engine), FReply(Engine) {
    const TMD5Digest digest = MD5DigestOfString(kWirePassword);
    FEngine.CryptoInit(&digest, sizeof(digest), FKey, FKeySize);
  }
  ~TRawClient() { std::free(FKey); }

  // The result code, -1 without a reply within Millis.
  int Await(int Millis) {
    if (!FSocket.Connected() ||
        ReceiveMessage(FSocket, FEngine, FReply.Buffer(), Millis, kDefaultMessageLimit) != TReceiveOutcome::Received) {
      return -1;
    }
    FReply.BeginUnpack(nullptr);
    return FReply.Header().Code;
  }
  int Request(std::uint16_t Code, const std::function<void(TMessageWriter&)>& Fill, int Millis) {
    FRequest.BeginPack(Code);
    Fill(FRequest);
    FRequest.EndPack(0, 42900, nullptr);
    if (!SendMessage(FSocket, FRequest.Data(), FRequest.TotalSize())) return -1;
    return Await(Millis);
  }
  int Connect(int Millis) {
    return Request(REQUEST_CONNECTPARAMS, [](TMessageWriter& w) {
      w.PackInt64(42900);
      w.PackBoolean(false);
      w.PackText("BENCH");
      w.PackInt32(7);
    }, Millis);
  }
  int Login(const std::string& User, const std::string& Password, int Millis) {
    std::vector<std::uint8_t> block((2 + User.size() + Password.size() + 7) / 8 * 8, 0);
    block[0] = static_cast<std::uint8_t>(User.size());
    std::memcpy(block.data() + 1, User.data(), User.size());
    block[1 + User.size()] = static_cast<std::uint8_t>(Password.size());
    std::memcpy(block.data() + 2 + User.size(), Password.data(), Password.size());
    FEngine.Encrypt(FKey, block.data(), static_cast<std::int32_t>(block.size()));
    return Request(REQUEST_LOGIN, [&](TMessageWriter& w) {
      w.PackInt32(static_cast<std::int32_t>(block.size()));
      w.Pack(block.data(), static_cast<std::int32_t>(block.size()));
    }, Millis);
  }
  bool Send(const std::string& Bytes) {
    return SendMessage(FSocket, reinterpret_cast<const std::uint8_t*>(Bytes.data()),
                       static_cast<std::int32_t>(Bytes.size()));
  }

 private:
  TDataEngine& FEngine;
  TStreamSocket FSocket;
  TMessageWriter FRequest;
  TMessageReader FReply;
  void* FKey = nullptr;
  std::uint32_t FKeySize = 0;
};

// A PREPARESTMT compressed at level 9 whose text inflates to Bytes.
std::string Bomb(TDataEngine& Engine, std::int64_t Bytes) {
  std::string items;
  auto number = [&](std::uint32_t Value) {
    for (int i = 0; i < 4; ++i) items += static_cast<char>(Value >> (8 * i));
  };
  number(4);
  number(1);  // a statement handle
  number(4);
  number(static_cast<std::uint32_t>(Bytes));
  number(static_cast<std::uint32_t>(Bytes));
  return testing::CompressedBomb(Engine, 800, items, Bytes);
}

// The log-ins the flood's fifth address attempts.
int Attempts() { return bench::Sized(55, 5); }

// Log-ins from 127.0.0.1 that got through within 2 s each, out of
// Attempts(), while four addresses flood the connections not logged in.
int PendingFlood(TDataEngine& Engine, const TServerProgram& Server) {
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::vector<std::thread> attackers;
  for (int a = 2; a <= 5; ++a) {
    attackers.emplace_back([&, a] {
      const std::string from = "127.0.0." + std::to_string(a);
      std::vector<int> fds;
      for (int i = 0; i < 64; ++i) fds.push_back(ConnectFrom(from, Server.Port()));
      ++ready;
      while (!stop) {
        std::vector<pollfd> polls;
        for (const int fd : fds) polls.push_back({fd, POLLIN, 0});
        ::poll(polls.data(), polls.size(), 20);
        for (std::size_t i = 0; i < fds.size(); ++i) {
          char byte;
          if (fds[i] >= 0 && (polls[i].revents == 0 || ::recv(fds[i], &byte, 1, MSG_DONTWAIT) > 0)) continue;
          if (fds[i] >= 0) ::close(fds[i]);
          fds[i] = ConnectFrom(from, Server.Port());
        }
      }
      for (const int fd : fds) ::close(fd);
    });
  }
  while (ready < 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int through = 0;
  for (int i = 0; i < Attempts(); ++i) {
    const auto start = Clock::now();
    TRawClient c(Engine, Server.Port(), "127.0.0.1");
    const bool in = c.Connect(2000) == 0 && c.Login("clerk", "segredo", 2000) == 0;
    if (in && Clock::now() - start <= std::chrono::seconds(2)) ++through;
    // The attempts are spread as a clerk's retries would be.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(500));
  }
  stop = true;
  for (std::thread& t : attackers) t.join();
  return through;
}

struct TBombFigures {
  std::vector<int> Codes;
  std::vector<double> Seconds;
  long BeforeKiB = 0, PeakKiB = 0;
};

TBombFigures StatementBombs(TDataEngine& Engine, const TServerProgram& Server, const std::string& Frame) {
  TBombFigures f;
  f.Codes.assign(6, -2);
  f.Seconds.assign(6, 0);
  { std::ofstream("/proc/" + std::to_string(Server.Pid()) + "/clear_refs") << "5"; }
  f.BeforeKiB = StatusKilobytes(Server.Pid(), "VmRSS");
  std::vector<std::thread> bombers;
  for (int i = 0; i < 6; ++i) {
    bombers.emplace_back([&, i] {
      TRawClient c(Engine, Server.Port(), "127.0.0.1");
      if (c.Connect(5000) != 0 || c.Login("clerk", "segredo", 5000) != 0) return;
      const auto start = Clock::now();
      c.Send(Frame);
      f.Codes[i] = c.Await(300000);
      f.Seconds[i] = std::chrono::duration<double>(Clock::now() - start).count();
    });
  }
  for (std::thread& t : bombers) t.join();
  f.PeakKiB = StatusKilobytes(Server.Pid(), "VmHWM");
  return f;
}

void Guesses(TDataEngine& Engine, const TServerProgram& Server) {
  int wrong[8];
  for (int i = 0; i < 8; ++i) {
    TRawClient c(Engine, Server.Port(), "127.0.0.2");
    wrong[i] = c.Connect(5000) == 0 ? c.Login("chefe", "errada", 5000) : -1;
  }
  TRawClient same(Engine, Server.Port(), "127.0.0.2");
  const int fromSame = same.Connect(5000) == 0 ? same.Login("chefe", "do chefe", 5000) : -1;
  TRawClient other(Engine, Server.Port(), "127.0.0.3");
  const int fromOther = other.Connect(5000) == 0 ? other.Login("chefe", "do chefe", 5000) : -1;
  std::printf("guesses: 8 wrong from 127.0.0.2 answered");
  for (const int w : wrong) std::printf(" %d", w);
  std::printf("; the right password from 127.0.0.2: %d, from 127.0.0.3: %d (0 = logged in)\n", fromSame, fromOther);
}

struct THeldFigures {
  int Holding = 0;                  // connections that sent their bytes
  long BeforeKiB = 0, PeakKiB = 0, AfterKiB = 0;
  double ProbeSeconds = -1;         // another client's log-in and answer
  int LargeCode = -1;               // that client's request of Total bytes
  double LargeSeconds = -1;
};

// Connections log in as "clerk" (no rights anywhere) and each send a
// compressed put-BLOB request one byte short of Total bytes, then hold it.
THeldFigures HeldRequests(TDataEngine& Engine, const TServerProgram& Server, int Connections, std::int64_t Total) {
  THeldFigures f;
  { std::ofstream("/proc/" + std::to_string(Server.Pid()) + "/clear_refs") << "5"; }
  f.BeforeKiB = StatusKilobytes(Server.Pid(), "VmRSS");
  std::string head(27, '\0');
  const TMD5Digest signature = Engine.SignatureDigest();
  std::memcpy(head.data(), &signature, 16);
  auto put32 = [&](std::size_t At, std::uint32_t Value) {
    for (int i = 0; i < 4; ++i) head[At + i] = static_cast<char>(Value >> (8 * i));
  };
  put32(16, static_cast<std::uint32_t>(Total));
  head[20] = 9;  // compressed at level 9
  head[21] = static_cast<char>(680 & 0xFF);
  head[22] = static_cast<char>(680 >> 8);
  put32(23, static_cast<std::uint32_t>(Total - 27));
  const std::string filler(1 << 20, 'x');
  std::vector<std::unique_ptr<TRawClient>> holders(static_cast<std::size_t>(Connections));
  std::atomic<int> holding{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < Connections; ++i) {
    senders.emplace_back([&, i] {
      auto c = std::make_unique<TRawClient>(Engine, Server.Port(), "127.0.0.1");
      if (c->Connect(10000) != 0 || c->Login("clerk", "segredo", 10000) != 0) return;
      bool sent = c->Send(head);
      for (std::int64_t left = Total - 27 - 1; sent && left > 0; left -= static_cast<std::int64_t>(filler.size())) {
        sent = c->Send(filler.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(left, filler.size()))));
      }
      if (sent) ++holding;
      holders[static_cast<std::size_t>(i)] = std::move(c);
    });
  }
  for (std::thread& t : senders) t.join();
  f.Holding = holding;
  // What the server holds has arrived once its resident memory stops growing.
  long last = -1;
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long now = StatusKilobytes(Server.Pid(), "VmRSS");
    if (now == last) break;
    last = now;
  }
  {
    const auto start = Clock::now();
    TRawClient probe(Engine, Server.Port(), "127.0.0.1");
    if (probe.Connect(10000) == 0 && probe.Login("chefe", "do chefe", 10000) == 0) {
      f.ProbeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
      std::string noise(static_cast<std::size_t>(Total - 1024), '\0');
      std::uint32_t x = 777;
      for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
      }
      const auto sent = Clock::now();
      f.LargeCode = probe.Request(680, [&](TMessageWriter& w) {
        w.Pack(noise.data(), static_cast<std::int32_t>(noise.size()));
      }, 120000);
      f.LargeSeconds = std::chrono::duration<double>(Clock::now() - sent).count();
    }
  }
  f.PeakKiB = StatusKilobytes(Server.Pid(), "VmHWM");
  holders.clear();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  f.AfterKiB = StatusKilobytes(Server.Pid(), "VmRSS");
  return f;
}

std::string Spread(std::vector<double> Values, int Decimals) {
  std::sort(Values.begin(), Values.end());
  char text[160];
  std::snprintf(text, sizeof(text), "%.*f / %.*f / %.*f", Decimals, Values.front(), Decimals,
                Values[Values.size() / 2], Decimals, Values.back());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  std::string program = VORTAQ_DBSERVER_PROGRAM;
  int runs = 1;
  std::string shapes = bench::Sized<std::string>("50x8,200x4,3x256", "4x1");
  std::string budget;
  bool onlyHeld = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--only-held") {
      onlyHeld = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (a == "--server") program = argv[i + 1];
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--held") shapes = argv[i + 1];
    if (a == "--budget") budget = std::to_string(std::atoll(argv[i + 1]) * kMiB);
    ++i;
  }
  TDataEngine engine;
  engine.Initialize("vortaq.lck");
  const std::string root = std::filesystem::temp_directory_path() / ("server_attack_bench." + std::to_string(getpid()));
  std::printf("server: %s\n", program.c_str());
  const std::string frame = Bomb(engine, 250 * kMiB);
  std::printf("statement bomb: %zu bytes inflating to 250 MiB\n", frame.size());
  std::vector<double> through, worst, growth;
  for (int run = 0; run < runs && !onlyHeld; ++run) {
    {
      TServerProgram server(engine, root + "/flood" + std::to_string(run), program);
      if (server.Port() == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
      }
      through.push_back(PendingFlood(engine, server));
      std::printf("run %d, pending flood: %d of %d log-ins within 2 s\n", run + 1, static_cast<int>(through.back()),
                  Attempts());
    }
    {
      TServerProgram server(engine, root + "/bombs" + std::to_string(run), program);
      const TBombFigures f = StatementBombs(engine, server, frame);
      std::printf("run %d, statement bombs:", run + 1);
      for (std::size_t i = 0; i < f.Codes.size(); ++i) std::printf(" %d in %.2f s;", f.Codes[i], f.Seconds[i]);
      std::printf(" resident %ld MiB before, peak %ld MiB\n", f.BeforeKiB / 1024, f.PeakKiB / 1024);
      worst.push_back(*std::max_element(f.Seconds.begin(), f.Seconds.end()));
      growth.push_back(static_cast<double>(f.PeakKiB - f.BeforeKiB) / 1024.0);
    }
  }
  if (!onlyHeld) {
    std::printf("log-ins through within 2 s (min / median / max): %s of %d\n", Spread(through, 0).c_str(),
                Attempts());
    std::printf("slowest bomb answer, s: %s\n", Spread(worst, 2).c_str());
    std::printf("peak resident growth, MiB: %s\n", Spread(growth, 0).c_str());
    TServerProgram server(engine, root + "/guesses", program);
    Guesses(engine, server);
  }
  std::stringstream list(shapes);
  for (std::string shape; std::getline(list, shape, ',');) {
    const int connections = std::atoi(shape.c_str());
    const std::size_t x = shape.find('x');
    if (connections <= 0 || x == std::string::npos) continue;
    const std::int64_t total = std::atoll(shape.c_str() + x + 1) * kMiB;
    for (int run = 0; run < runs; ++run) {
      std::string limits = "max_message = " + std::to_string(total) + "\n";
      if (!budget.empty()) limits += "max_message_memory = " + budget + "\n";
      TServerProgram server(engine, root + "/held" + shape + "." + std::to_string(run), program, limits);
      if (server.Port() == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
      }
      const THeldFigures f = HeldRequests(engine, server, connections, total);
      std::printf("held %s MiB%s, run %d: %d holding; resident %ld MiB before, peak growth %ld MiB, "
                  "%ld MiB after they closed; another log-in took %.3f s, and that user's request of "
                  "%lld MiB was %s (%d) in %.2f s\n",
                  shape.c_str(), budget.empty() ? "" : (" (budget " + std::to_string(std::atoll(budget.c_str()) / kMiB) + " MiB)").c_str(),
                  run + 1, f.Holding, f.BeforeKiB / 1024, (f.PeakKiB - f.BeforeKiB) / 1024, f.AfterKiB / 1024,
                  f.ProbeSeconds, static_cast<long long>(total / kMiB),
                  f.LargeCode == VORTAQ_OSENOMEM ? "refused" : (f.LargeCode < 0 ? "not answered" : "served"),
                  f.LargeCode, f.LargeSeconds);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  engine.Reset();
  return 0;
}
