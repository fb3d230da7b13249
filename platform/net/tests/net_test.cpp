// The network layer against fakes on the loopback: the HTTP client, the
// one-request server, name resolution, the mail's wire form and the SMTP
// client (against the C++ fake, and against a Python sink with TLS as an
// independent check). Nothing here reaches another address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "net/host_address.h"
#include "net/http_client.h"
#include "net/mail_message.h"
#include "net/one_request_server.h"
#include "net/smtp_client.h"
#include "net/socket_reader.h"
#include "support/fake_http_server.h"
#include "support/fake_smtp_server.h"
#include "testing/case_table.h"
#include "testing/temp_folder.h"

namespace vortaq::net {
namespace {
namespace net_test {

using namespace std::chrono_literals;
using testing::FakeHttpResponse;
using testing::FakeHttpServer;
using testing::FakeSmtpOptions;
using testing::FakeSmtpServer;
using vortaq::testing::ReadSystemFile;
using vortaq::testing::TempFolder;
using vortaq::testing::WriteSystemFile;
using Clock = std::chrono::steady_clock;

// The settings the application's services use.
HttpSettings ServiceSettings() {
  // Both time-outs keep their defaults here; tests that depend on timing set their own on the
  // returned copy. Headers are whole "Name: value" lines, not pairs.
  HttpSettings s;
  s.userAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";
  s.headers = {"Accept: text/html, */*", "Content-Type: application/x-www-form-urlencoded"};
  return s;
}

// Statuses other than 200 share one meaningless reason phrase, so a client that judged by the
// phrase instead of the number would show up.
FakeHttpResponse Answer(int status, std::string body) {
  FakeHttpResponse r;
  r.status = status;
  r.reason = status == 200 ? "OK" : "Whatever";
  r.body = std::move(body);
  return r;
}

// ---------------------------------------------------------------- client

TEST(HttpClient, PostSendsTheBodyAndHeadersAsGiven) {
  FakeHttpServer fake;
  // One scripted reply serves one request; a test that scripts two gets them in that order.
  fake.Script(Answer(200, "<wbx><resp><status>OK</status></resp></wbx>"));
  const std::string body = "<wbx><req><tpreq>PATH</tpreq><pasta>F</pasta></req></wbx>";
  const HttpResult r = HttpClient(ServiceSettings()).Post(fake.url(), body);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<wbx><resp><status>OK</status></resp></wbx>");
  const auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& q = requests[0];
  EXPECT_EQ(q.method, "POST");
  EXPECT_EQ(q.target, "/");
  EXPECT_EQ(q.body, body);
  // The fake files header names in lower case, so look-ups must use lower case. A header that was
  // not sent makes at() throw, which fails the test.
  EXPECT_EQ(q.headers.at("user-agent"),
            "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0");
  EXPECT_EQ(q.headers.at("accept"), "text/html, */*");
  EXPECT_EQ(q.headers.at("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(q.headers.at("content-length"), std::to_string(body.size()));
}

TEST(HttpClient, LargeBodyGoesAtOnceWithoutWaitingForContinue) {
  FakeHttpServer fake;
  // libcurl asks for "100 Continue" above 1 MiB.
  const std::string body(2 * 1024 * 1024, 'x');
  // The body is 2,097,152 bytes, twice the size at which libcurl starts to ask for permission
  // first.
  const HttpResult r = HttpClient(ServiceSettings()).Post(fake.url(), body);
  ASSERT_TRUE(r.ok) << r.error;
  const auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // With an Expect header on the request, libcurl would hold the body back until an interim reply
  // came or its own wait ran out. The client therefore has to suppress the header, not merely cope
  // with it.
  EXPECT_EQ(requests[0].headers.count("expect"), 0u);
  EXPECT_EQ(requests[0].body, body);
}

TEST(HttpClient, AnEmptyPostIsAnEmptyBody) {
  FakeHttpServer fake;
  // A default string_view has a null data pointer besides a length of zero, so this covers a null
  // body as well as an empty one. No reply is scripted, so the fake's default answer has to count
  // as a success.
  const HttpResult r = HttpClient(ServiceSettings()).Post(fake.url(), std::string_view());
  ASSERT_TRUE(r.ok) << r.error;
  const auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.at("content-length"), "0");
  EXPECT_EQ(requests[0].body, "");
}

TEST(HttpClient, EveryFailureComesBackInTheResult) {
  // Two families of failure share the table. A reply with an error status keeps that status in the
  // result, while a connection that yields no reply at all reports status 0. In both, ok is false
  // and error has text.
  struct Case {
    const char* name;
    FakeHttpResponse::Action action;
    int status;
    long expectedStatus;
  };
  const Case cases[] = {
      {"HTTP 500", FakeHttpResponse::Action::kAnswer, 500, 500},
      {"HTTP 404", FakeHttpResponse::Action::kAnswer, 404, 404},
      {"reset", FakeHttpResponse::Action::kReset, 0, 0},
      {"closed without a reply", FakeHttpResponse::Action::kClose, 0, 0},
      {"never answers", FakeHttpResponse::Action::kNeverAnswer, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake for each case keeps a reply that was not used up from reaching the next one.
    FakeHttpServer fake;
    FakeHttpResponse response = Answer(c.status, "failure page");
    response.action = c.action;
    fake.Script(response);
    HttpSettings s = ServiceSettings();
    // Only the case that never answers runs into this limit. It ends after about 1 s, which leaves
    // a wide margin below the 4 s checked at the end of the loop.
    s.readTimeoutMs = 1000;
    const auto start = Clock::now();
    const HttpResult r = HttpClient(s).Post(fake.url(), "x");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, c.expectedStatus);
    EXPECT_FALSE(r.error.empty());
    EXPECT_LT(Clock::now() - start, 4s);
  }
}

TEST(HttpClient, NothingListeningFailsAtOnce) {
  // A port without a listener is refused by the system straight away, so the 2 s bound tells a
  // refusal from a connect time-out.
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  const auto start = Clock::now();
  const HttpResult r = HttpClient(ServiceSettings()).Post(url, "x");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(HttpClient, ConnectTimeOutEndsAConnectionThatIsNeverTaken) {
  // A listener with a full queue leaves further handshakes unanswered.
  std::uint16_t port = 0;
  // The port is an output: the helper fills it in with the one that it bound.
  const int listener = testing::ListenOnLoopback(port);
  ASSERT_GE(listener, 0);
  // A second listen() on a listening socket only changes its backlog. With 0 the queue takes next
  // to nothing, and since nothing here calls accept(), it never drains.
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because the connects that find the queue full would otherwise hang the test
    // itself. Their results do not matter; they only have to occupy the queue.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  // Gives the fillers' handshakes time to settle, so that the queue is full before the client
  // under test tries.
  std::this_thread::sleep_for(100ms);
  HttpSettings s = ServiceSettings();
  s.connectTimeoutMs = 700;
  const auto start = Clock::now();
  const HttpResult r = HttpClient(s).Get("http://127.0.0.1:" + std::to_string(port) + "/");
  const auto took = Clock::now() - start;
  EXPECT_FALSE(r.ok);
  // The lower bound shows that the timer ended the attempt and not a refusal, which would come
  // back within a few milliseconds. It sits 100 ms under the 700 ms limit to allow for timer
  // rounding.
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 3s);
  for (const int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST(HttpClient, ReadTimeOutCountsSilenceOnly) {
  FakeHttpServer fake;
  FakeHttpResponse slow = Answer(200, "late");
  // With a limit of 1000 ms, a silence of 300 ms must pass and one of 3000 ms must not. The same
  // reply is scripted twice with only the delay changed, so the delay alone decides the outcome.
  slow.delay = 300ms;
  fake.Script(slow);
  slow.delay = 3000ms;
  fake.Script(slow);
  HttpSettings s = ServiceSettings();
  s.readTimeoutMs = 1000;
  const HttpResult inTime = HttpClient(s).Get(fake.url());
  EXPECT_TRUE(inTime.ok) << inTime.error;
  EXPECT_EQ(inTime.body, "late");
  const auto start = Clock::now();
  const HttpResult late = HttpClient(s).Get(fake.url());
  EXPECT_FALSE(late.ok);
  EXPECT_NE(late.error.find("no data"), std::string::npos) << late.error;
  // The bound lies just below the 3000 ms delay: a client that waited for the late reply and only
  // then reported a time-out would miss it.
  EXPECT_LT(Clock::now() - start, 2900ms);
}

TEST(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
  for (const bool follow : {true, false}) {
    SCOPED_TRACE(follow ? "followed" : "not followed");
    FakeHttpServer fake;
    FakeHttpResponse moved = Answer(302, "");
    // The fake has to exist before this header can be built, because its port is only known once
    // it runs.
    moved.headers = {{"Location", fake.url() + "/other"}};
    fake.Script(moved);
    fake.Script(Answer(200, "moved here"));
    HttpSettings s;
    s.followRedirects = follow;
    s.userAgent = "Mozilla/4.0, Indy Library (Windows; en-US)";
    const HttpResult r = HttpClient(s).Get(fake.url() + "/first?a=1");
    EXPECT_EQ(r.ok, follow);
    // An unfollowed redirect counts as a failure, though its status is still reported: 302 with ok
    // false. The second scripted reply then stays unused, which the request count of 1 confirms.
    EXPECT_EQ(r.status, follow ? 200 : 302);
    const auto requests = fake.Requests();
    ASSERT_EQ(requests.size(), follow ? 2u : 1u);
    EXPECT_EQ(requests[0].target, "/first?a=1");
    EXPECT_EQ(requests[0].headers.at("user-agent"), "Mozilla/4.0, Indy Library (Windows; en-US)");
    if (follow) {
      EXPECT_EQ(requests[1].target, "/other");
      EXPECT_EQ(r.body, "moved here");
    }
  }
}

TEST(HttpClient, GetToFileWritesTheBodyAndReportsWhatItCannotWrite) {
  TempFolder temp;
  FakeHttpServer fake;
  std::string bytes;
  // Since 7 and 256 share no factor, the low byte of i * 7 runs through all 256 values, including
  // NUL, CR and LF, before it repeats. At 70000 bytes the body is also larger than 64 KiB, so a
  // writer that stopped at a NUL or at a single buffer of that size would be caught.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7);
  fake.Script(Answer(200, bytes));
  const HttpResult r = HttpClient().GetToFile(fake.url() + "/f", temp.System("down.bin"));
  ASSERT_TRUE(r.ok) << r.error;
  // The bytes went to the file alone; the result does not hold a second copy.
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(ReadSystemFile(temp.System("down.bin")), bytes);

  // The parent folders do not exist, so the file cannot be opened. The failure must come back in
  // the result like a network one, with a text.
  const HttpResult missing = HttpClient().GetToFile(fake.url(), temp.System("no/such/folder/f"));
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.error.empty());
}

TEST(HttpClient, PercentEncodingOfQueries) {
  // Unreserved characters pass unchanged and the rest is escaped byte by byte in UTF-8: "ç" is the
  // bytes C3 A7 and becomes %C3%A7. A blank becomes %20, not a plus sign.
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"abcXYZ019-._~", "abcXYZ019-._~"},
      {"<wbx><req><tpreq>DOWNLOAD</tpreq></req></wbx>",
       "%3Cwbx%3E%3Creq%3E%3Ctpreq%3EDOWNLOAD%3C%2Ftpreq%3E%3C%2Freq%3E%3C%2Fwbx%3E"},
      {"a b&c=d+e?f#g%h", "a%20b%26c%3Dd%2Be%3Ff%23g%25h"},
      {"c:\\wbx\\ação", "c%3A%5Cwbx%5Ca%C3%A7%C3%A3o"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentEncode(c.text), c.encoded) << c.text;
    // The flag makes a bare plus sign decode to a blank. The round trip still holds for text with
    // a real plus sign, because encoding has already turned it into %2B.
    EXPECT_EQ(PercentDecode(c.encoded, true), c.text) << c.encoded;
  }
  // Broken escapes are kept as they stand instead of being dropped or refused: a "%2" cut short at
  // the end, and "%zz" with no hex digits. The two lines also show the flag's effect on the plus
  // sign.
  EXPECT_EQ(PercentDecode("a+b%2", true), "a b%2");
  EXPECT_EQ(PercentDecode("a+b%zz", false), "a+b%zz");
}

// ------------------------------------------------------------- addresses

TEST(HostAddress, ResolvesNamesAndDottedAddresses) {
  EXPECT_EQ(IpOfHost("localhost"), "127.0.0.1");
  EXPECT_EQ(IpOfHost("127.0.0.7"), "127.0.0.7");
  // A label longer than 63 characters is refused by the resolver itself,
  // before any query leaves the machine.
  EXPECT_EQ(IpOfHost(std::string(70, 'x') + ".example"), "");
}

TEST(HostAddress, LocalIpIsNeverLoopback) {
  const std::string ip = LocalIp();
  if (ip.empty()) GTEST_SKIP() << "no interface with an IPv4 address besides loopback";
  in_addr parsed{};
  // inet_pton returns 1 only for a well-formed address, so this also rejects a host name or an
  // IPv6 address.
  EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &parsed), 1) << ip;
  // rfind with position 0 can match only at the start, which makes it a prefix test; a "127."
  // further along in the address does no harm.
  EXPECT_NE(ip.rfind("127.", 0), 0u) << ip;
}

// --------------------------------------------------------- socket reader

// A peer sending pedaco bytes every pausa ms, total bytes in all, read
// with a floor of minimo bytes in every janela ms: whether the whole came,
// whether the floor stopped it, and how long the read lasted.
TEST(SocketReaderFloor, APeerSlowerThanTheFloorIsLetGoWithinAWindow) {
  // In the first case about 4 bytes arrive per 200 ms window, far below 100, and the whole would
  // take 10 s. In the second about 800 arrive per window, and 20 sends last roughly 1 s, or five
  // windows. The third is slow too, but a minimo of 0 switches the floor off, so its 30 bytes all
  // come.
  const struct {
    const char* nome;
    int pedaco, pausa, total;
    long long minimo;
    long janela;
    bool inteiro;
  } casos[] = {
      {"a byte every 50 ms under 100 bytes in 200 ms", 1, 50, 200, 100, 200, false},
      {"200 bytes every 50 ms over several windows", 200, 50, 4000, 100, 200, true},
      {"no floor: a byte every 20 ms", 1, 20, 30, 0, 200, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    int par[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, par), 0);
    std::thread par_lento([&] {
      for (int enviados = 0; enviados < c.total; enviados += c.pedaco) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return. Without it SIGPIPE
        // would end the whole test program once the reader has let go.
        if (::send(par[1], std::string(static_cast<std::size_t>(c.pedaco), 'x').data(),
                   static_cast<std::size_t>(c.pedaco), MSG_NOSIGNAL) != c.pedaco)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pausa));
      }
    });
    SocketReader reader(par[0], -1, 5000, 1024);
    reader.Floor(c.minimo, c.janela);
    const auto antes = Clock::now();
    long long lidos = 0;
    const bool inteiro = reader.Bytes(c.total, [&](std::string_view p) {
      lidos += static_cast<long long>(p.size());
      return true;
    });
    const auto durou = Clock::now() - antes;
    ::shutdown(par[0], SHUT_RDWR);
    // The shutdown just before this join is what frees the sender: its next send fails and its
    // loop breaks. Joining first would wait for the full 200 bytes of the slow case, some 10 s.
    par_lento.join();
    ::close(par[0]);
    ::close(par[1]);
    EXPECT_EQ(inteiro, c.inteiro) << lidos << " bytes";
    // A short read alone could have other causes, such as a closed peer; BelowFloor must name the
    // floor as the reason, and must stay false when the whole came.
    EXPECT_EQ(reader.BelowFloor(), !c.inteiro);
    if (!c.inteiro) {
      EXPECT_LT(durou, 3s) << "let go within a window or two, not at the time-out";
    }
  }
}

// A reader's pace shows it waiting for its peer only while it does: not
// before its first wait, nor while its caller handles what came (a sink
// that finds it waiting would be judged by another thread as a slow peer
// while the reader's own side is behind).
TEST(SocketReaderPace, ShowsWaitingOnlyWhileItWaitsForThePeer) {
  int par[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, par), 0);
  // Declared before the reader that reports to it, so that it is destroyed after the reader.
  Pace pace;
  SocketReader reader(par[0], -1, 20000, 1024);
  reader.Report(&pace);
  EXPECT_FALSE(pace.Waiting()) << "before its first wait";
  // Both counters are written on the reading thread. The test thread polls pedacos while that
  // thread still runs, so it has to be atomic.
  std::atomic<int> pedacos{0};
  std::atomic<int> esperandoNoPedaco{0};
  std::thread leitor([&] {
    reader.Bytes(6, [&](std::string_view p) {
      // Runs inside the sink, while the caller is handling bytes. A single sighting of the waiting
      // state here fails the test at the end.
      if (pace.Waiting()) ++esperandoNoPedaco;
      pedacos += static_cast<int>(p.size());
      return true;
    });
  });
  // Each half is sent once the reader waits for it.
  for (int metade = 0; metade < 2; ++metade) {
    // Polls for up to about 20 s instead of sleeping a fixed time, so a slow machine delays the
    // test but does not break it.
    for (int i = 0; i < 20000 && !pace.Waiting(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(pace.Waiting()) << "half " << metade;
    ASSERT_EQ(::send(par[1], "abc", 3, MSG_NOSIGNAL), 3);
    // Waits until the sink has taken 3 bytes, then 6. Without this, the next round could see the
    // waiting state left from before the first half was read, and send too early to prove
    // anything.
    for (int i = 0; i < 20000 && pedacos < 3 * (metade + 1); ++i) std::this_thread::sleep_for(1ms);
  }
  leitor.join();
  EXPECT_EQ(pedacos.load(), 6);
  EXPECT_EQ(esperandoNoPedaco.load(), 0);
  EXPECT_FALSE(pace.Waiting()) << "after the read";
  ::close(par[0]);
  ::close(par[1]);
}

// ---------------------------------------------------- one-request server

struct ServerFixture : ::testing::Test {
  TempFolder temp;
  OneRequestServer server;
  // What the chooser was handed, in order of arrival. The lock guards it while the server runs;
  // tests stop the server first and then read it without the lock.
  std::vector<ServedRequest> seen;
  std::mutex mutex;

  void SetUp() override {
    std::filesystem::create_directories(temp.System("dados/os"));
    // The explicit length of 10 is needed because the third byte is NUL: built from the literal
    // alone, the string would end after two bytes. The NUL and the CR LF also check that content
    // is served as raw bytes.
    WriteSystemFile(temp.System("dados/os/foto.jpg"), std::string("\xFF\xD8\x00photo\r\n", 10));
    WriteSystemFile(temp.System("secret.txt"), "secret");
  }

  OneRequestServerOptions Options(ServePolicy policy) {
    OneRequestServerOptions o;
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The real port
    // is known only after Start, through server.port().
    o.port = 0;
    o.bindAddress = "127.0.0.1";
    o.policy = std::move(policy);
    o.readTimeoutMs = 2000;
    return o;
  }

  // Serves the first parameter as the file's path.
  FileChooser FirstParam() {
    // The returned functor holds this fixture's pointer and is called on the server's side, not in
    // the test's own flow, hence the lock. A request without parameters yields an empty name,
    // which no policy serves.
    return [this](const ServedRequest& r) {
      std::lock_guard lock(mutex);
      seen.push_back(r);
      return r.params.empty() ? std::string() : r.params[0];
    };
  }

  // Valid only after a successful Start, and for that start alone, as each start with port 0 may
  // get another port.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

  void WaitUntilDone() {
    // Gives up after about 2 s without saying so. Callers therefore check Active() or Served()
    // afterwards and do not take the return as proof.
    for (int i = 0; i < 200 && server.Active(); ++i) std::this_thread::sleep_for(10ms);
  }
};

TEST_F(ServerFixture, ServesTheOfferedFileOnceThenRefusesConnections) {
  const std::string file = temp.System("dados/os/foto.jpg");
  std::string error;
  // The policy's two fields are a single offered file and a folder offered as a root; here only
  // the file is set.
  ASSERT_TRUE(server.Start(Options({file, ""}), FirstParam(), &error)) << error;
  EXPECT_TRUE(server.Active());
  const HttpResult r = HttpClient().Get(Url() + "/?" + PercentEncode(file));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, ReadSystemFile(file));
  WaitUntilDone();
  EXPECT_TRUE(server.Served());
  EXPECT_FALSE(server.Active());

  const auto start = Clock::now();
  const HttpResult second = HttpClient().Get(Url() + "/?" + PercentEncode(file));
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.status, 0);
  EXPECT_LT(Clock::now() - start, 3s);  // refused, not timed out
  server.Stop();
}

TEST_F(ServerFixture, ANewStartReplacesTheServerStillWaiting) {
  // An upload that failed before the peer called back leaves nothing behind
  // for the next one: its port and its file are given up.
  const std::string first = temp.System("secret.txt");
  const std::string second = temp.System("dados/os/foto.jpg");
  ASSERT_TRUE(server.Start(Options({first, ""}), FirstParam()));
  // Taken before the second Start, because afterwards Url() gives the new server's port.
  const std::string oldUrl = Url();
  ASSERT_TRUE(server.Start(Options({second, ""}), FirstParam()));
  EXPECT_FALSE(HttpClient().Get(oldUrl + "/?" + PercentEncode(first)).ok);
  const HttpResult r = HttpClient().Get(Url() + "/?" + PercentEncode(second));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, ReadSystemFile(second));
}

TEST_F(ServerFixture, HandsTheChooserTheDecodedQueryAndFormParameters) {
  ASSERT_TRUE(server.Start(Options({}), FirstParam()));
  // The blank and the plus sign are there on purpose. Encoding makes them %20 and %2B, so both
  // must arrive unchanged, while the bare plus sign in the form body "y+z" must arrive as a blank.
  const std::string request = "<wbx><req><tpreq>DOWNLOAD</tpreq><arquivo>a b+c</arquivo></req></wbx>";
  HttpSettings s;
  s.headers = {"Content-Type: application/x-www-form-urlencoded"};
  const HttpResult r =
      HttpClient(s).Post(Url() + "/?" + PercentEncode(request) + "&x=1", "form%3Dvalue&y+z");
  EXPECT_FALSE(r.ok);  // nothing may be served with an empty policy
  // Stop ends the server's work, so that seen can be read below without the lock.
  server.Stop();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].peer, "127.0.0.1");
  // Parameters are split at each "&" first and decoded afterwards, with the query's before the
  // body's. In "form%3Dvalue" the encoded "=" is decoded as well, and a "name=value" pair stays
  // one string.
  EXPECT_EQ(seen[0].params,
            (std::vector<std::string>{request, "x=1", "form=value", "y z"}));
}

TEST_F(ServerFixture, PolicyRefusesEverythingOutsideWhatWasOffered) {
  std::filesystem::create_symlink(temp.System("secret.txt"), temp.System("dados/link_out"));
  std::filesystem::create_symlink(temp.System("dados/os/foto.jpg"), temp.System("dados/link_in"));
  const std::string photo = temp.System("dados/os/foto.jpg");
  // The expected paths are canonical because the result has its links resolved, and the temporary
  // folder may itself lie behind a link.
  const std::string real = std::filesystem::canonical(photo).string();
  // The two kinds of policy follow different rules. With a single file, an absolute path is
  // resolved and compared, so a detour through ".." still matches. With a root, the name must be
  // relative, and any ".." is refused even if it would end up back inside.
  const ServePolicy only{photo, ""};
  const ServePolicy root{"", temp.System("dados")};
  // An empty served means refused. Links are judged by where they lead: link_in stays within the
  // root and is served under its target's path, while link_out points beside the root and is not.
  const struct {
    const char* name;
    ServePolicy policy;
    std::string requested;
    std::string served;
  } cases[] = {
      {"the offered file", only, photo, real},
      {"the offered file by another path", only, temp.System("dados/../dados/os/foto.jpg"), real},
      {"another file", only, temp.System("secret.txt"), ""},
      {"a relative name", only, "dados/os/foto.jpg", ""},
      {"a file under the root", root, "os/foto.jpg", real},
      {"a link that stays inside", root, "link_in", real},
      {"a link that leaves", root, "link_out", ""},
      {"a climb out", root, "../secret.txt", ""},
      {"a climb that comes back", root, "os/../os/foto.jpg", ""},
      {"an absolute path", root, temp.System("dados/os/foto.jpg"), ""},
      {"a folder", root, "os", ""},
      {"a missing file", root, "os/none.jpg", ""},
      {"nothing offered", {}, photo, ""},
      {"an empty name", root, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServableFile(c.requested, c.policy), c.served) << c.name;
  }
}

// Probed over HTTP, as a peer would: no escape gets a byte, and each uses up
// the server.
TEST_F(ServerFixture, AnEscapeGetsNoReplyAndUsesUpTheServer) {
  std::filesystem::create_symlink(temp.System("secret.txt"), temp.System("dados/link_out"));
  for (const std::string& probe : {std::string("../secret.txt"), temp.System("secret.txt"),
                                  std::string("link_out"), std::string("/etc/passwd")}) {
    SCOPED_TRACE(probe);
    // Started anew for each probe, since a refused request uses the server up just as a served one
    // does.
    ASSERT_TRUE(server.Start(Options({"", temp.System("dados")}), FirstParam()));
    const HttpResult r = HttpClient().Get(Url() + "/?" + PercentEncode(probe));
    EXPECT_FALSE(r.ok);
    // Status 0 means that not even an error page came back: the connection was closed without any
    // reply.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    WaitUntilDone();
    EXPECT_FALSE(server.Active());
    EXPECT_FALSE(server.Served());
  }
}

TEST_F(ServerFixture, APortThatIsTakenFailsTheStart) {
  OneRequestServer first;
  ASSERT_TRUE(first.Start(Options({}), FirstParam()));
  OneRequestServerOptions same = Options({});
  // The first server keeps this port for the whole test, so the second one's bind has to fail.
  same.port = first.port();
  std::string error;
  EXPECT_FALSE(server.Start(same, FirstParam(), &error));
  // The error must name the step that failed, so that a taken port can be told from other start
  // failures.
  EXPECT_NE(error.find("bind"), std::string::npos) << error;
  EXPECT_FALSE(server.Active());
}

TEST_F(ServerFixture, StopDoesNotWaitForASilentClient) {
  OneRequestServerOptions o = Options({});
  // A minute is far beyond the 3 s checked below, so the test can pass only if Stop interrupts the
  // wait for the request and does not sit it out.
  o.readTimeoutMs = 60000;
  ASSERT_TRUE(server.Start(o, FirstParam()));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Lets the server accept the connection and begin to wait for a request that never comes;
  // otherwise Stop might meet a server still waiting for its first peer.
  std::this_thread::sleep_for(100ms);
  const auto start = Clock::now();
  std::thread stopper([this] { server.Stop(); });
  stopper.join();
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_FALSE(server.Active());
  ::close(fd);
}

// Sends a raw request from a given loopback address; the reply's bytes.
std::string RawRequest(const std::string& from, std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // Reads until the server closes the connection, so it suits only servers that do so after one
  // exchange. A failed connect and a connection closed without an answer both give an empty
  // string.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) reply.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

TEST_F(ServerFixture, OnlyTheAllowedPeerCounts) {
  const std::string file = temp.System("dados/os/foto.jpg");
  OneRequestServerOptions o = Options({file, ""});
  o.bindAddress.clear();  // every address, so that 127.0.0.2 can reach it
  o.allowedPeer = "127.0.0.2";
  ASSERT_TRUE(server.Start(o, FirstParam()));
  const std::string request = "GET /?" + PercentEncode(file) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  // A peer with another address gets no bytes, and its visit does not use up the server, which
  // must still be active for the right one.
  EXPECT_EQ(RawRequest("127.0.0.1", server.port(), request), "");
  EXPECT_TRUE(server.Active());
  const std::string reply = RawRequest("127.0.0.2", server.port(), request);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("\r\nContent-Length: 10\r\n"), std::string::npos) << reply;
  // The body is the last 10 bytes of the reply, the photo's full length, which also agrees with
  // the Content-Length checked before it.
  EXPECT_EQ(reply.substr(reply.size() - 10), ReadSystemFile(file));
  server.Stop();
  // One entry only: the refused peer was turned away before the chooser was asked.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].peer, "127.0.0.2");
}

// A request trickled a byte at a time, each well within the read time-out,
// is still cut off once its whole-request deadline has passed.
TEST_F(ServerFixture, ATrickledRequestIsCutAtItsDeadline) {
  const std::string file = temp.System("dados/os/foto.jpg");
  OneRequestServerOptions o = Options({file, ""});
  // At most about 200 ms pass between bytes, so the read time-out of 5000 ms cannot fire. Only the
  // 800 ms deadline for the whole request can end it, some four or five bytes into the request
  // line.
  o.readTimeoutMs = 5000;
  o.requestDeadlineMs = 800;
  ASSERT_TRUE(server.Start(o, FirstParam()));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /?" + PercentEncode(file) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  const auto start = Clock::now();
  std::string reply;
  bool closed = false;
  // The 30 s limit only keeps the test from hanging on a slow trickle; the real bound is checked
  // after the loop.
  for (std::size_t i = 0; i < request.size() && !closed && Clock::now() - start < 30s; ++i) {
    closed = ::send(fd, &request[i], 1, MSG_NOSIGNAL) != 1;
    pollfd p{fd, POLLIN, 0};
    // The poll both paces the trickle, at 200 ms a byte, and notices the server closing. A recv of
    // 0 or less means that the connection is gone.
    if (!closed && ::poll(&p, 1, 200) > 0) {
      char chunk[4096];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) reply.append(chunk, static_cast<std::size_t>(n));
      closed = n <= 0;
    }
  }
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_EQ(reply, "");
  EXPECT_LT(Clock::now() - start, 10s);
  WaitUntilDone();
  EXPECT_FALSE(server.Served());
}

TEST_F(ServerFixture, AcceptsUpTo35535HeaderLines) {
  const std::string file = temp.System("dados/os/foto.jpg");
  // The limit is inclusive: 35535 lines are served and one more is not. The request carries no
  // other headers, so the loop's count is exactly what the server sees.
  for (const std::size_t lines : {std::size_t{35535}, std::size_t{35536}}) {
    SCOPED_TRACE(lines);
    OneRequestServerOptions o = Options({file, ""});
    ASSERT_TRUE(server.Start(o, FirstParam()));
    std::string request = "GET /?" + PercentEncode(file) + " HTTP/1.1\r\n";
    for (std::size_t i = 0; i < lines; ++i) request += "X-H: " + std::to_string(i) + "\r\n";
    request += "\r\n";
    const std::string reply = RawRequest("127.0.0.1", server.port(), request);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0) == 0, lines == 35535);
    server.Stop();
  }
}

TEST_F(ServerFixture, AChooserThatThrowsServesNothing) {
  // The policy offers the very file that the test folder holds, so only the throw can explain the
  // missing reply. Start has returned before the request comes, so the chooser runs on another
  // thread, where an uncaught exception would end the program; the server has to contain it.
  ASSERT_TRUE(server.Start(Options({temp.System("secret.txt"), ""}),
                           [](const ServedRequest&) -> std::string { throw std::runtime_error("x"); }));
  EXPECT_FALSE(HttpClient().Get(Url() + "/?a").ok);
  WaitUntilDone();
  EXPECT_FALSE(server.Active());
}

// ------------------------------------------------------------------ mail

// The header block and the parts of a multipart message.
struct ParsedMail {
  // Keeps the CR LF of its last header line, so that HeaderValue finds an end for that header too.
  std::string head;
  std::vector<std::string> parts;  // each with its own headers
};

ParsedMail Parse(const std::string& wire, const std::string& boundary) {
  ParsedMail m;
  const auto headEnd = wire.find("\r\n\r\n");
  m.head = wire.substr(0, headEnd + 2);
  const std::string delimiter = "\r\n--" + boundary;
  // The search starts at the end of the header block. The boundary also appears in the
  // Content-Type header, and that mention must not be taken for a delimiter.
  std::size_t at = wire.find("--" + boundary + "\r\n", headEnd);
  while (at != std::string::npos) {
    const auto start = wire.find("\r\n", at) + 2;
    const auto next = wire.find(delimiter, start);
    // A part with no delimiter after it is dropped, so a message cut short shows up as too few
    // parts.
    if (next == std::string::npos) break;
    m.parts.push_back(wire.substr(start, next - start + 2));
    at = next + 2;
    // The closing delimiter is the boundary with two dashes on each side, hence the 4 extra
    // characters: for "=_part_test", 11 + 4 = 15 are compared.
    if (wire.compare(at, boundary.size() + 4, "--" + boundary + "--") == 0) break;
  }
  return m;
}

std::string PartBody(const std::string& part) {
  // Takes the part to be base64 and decodes what follows the first blank line, whatever its
  // headers say.
  return testing::DecodeBase64(part.substr(part.find("\r\n\r\n") + 4));
}

// Undoes RFC 2047 encoded-words of a header value (B, UTF-8) and folding.
std::string DecodeWords(std::string value) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const auto start = value.find("=?UTF-8?B?", at);
    if (start == std::string::npos) {
      out += value.substr(at);
      break;
    }
    std::string between = value.substr(at, start - at);
    // Blanks and folds between two encoded-words are not part of the text and are dropped. Other
    // text between them is kept with its blanks, and so is whatever follows the last word, such as
    // the folded address in a From header.
    if (between.find_first_not_of(" \r\n") != std::string::npos) out += between;
    // "=?UTF-8?B?" is 10 characters long, so the search for the closing "?=" starts at the base64
    // text itself.
    const auto end = value.find("?=", start + 10);
    out += testing::DecodeBase64(value.substr(start + 10, end - start - 10));
    at = end + 2;
  }
  return out;
}

// A header's value in a header block, folding kept.
std::string HeaderValue(const std::string& block, const std::string& name) {
  // The CR LF put in front lets the first header match like the rest. Names match only at the
  // start of a line, so a name that is the tail of a longer one is not found by mistake. The match
  // is case-sensitive.
  const std::string head = "\r\n" + block;
  const auto found = head.find("\r\n" + name + ": ");
  // An absent header and an empty one both give an empty string, so callers compare with the
  // expected value.
  if (found == std::string::npos) return {};
  const auto start = found + name.size() + 4;
  auto end = start;
  for (;;) {
    // A line break followed by a blank or a tab is a fold and belongs to the value, so the search
    // goes on past it. The first break followed by something else ends the header.
    end = head.find("\r\n", end);
    if (end == std::string::npos || end + 2 >= head.size() ||
        (head[end + 2] != ' ' && head[end + 2] != '\t'))
      break;
    end += 2;
  }
  return head.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct MailFixture : ::testing::Test {
  TempFolder temp;
  std::string pdf, photo;
  MailMessage message;
  // A fixed date and boundary make the composed text the same on each run, so that the tests can
  // compare headers literally and split at a known boundary.
  MailStamp stamp{"Sat, 12 Dec 2026 22:59:30 -0300", "=_part_test", "<1@loja.example>"};

  void SetUp() override {
    // Runs through the values 0 to 250 again and again, so control characters, NUL and bytes above
    // 127 all occur in the attachment.
    for (int i = 0; i < 3000; ++i) pdf += static_cast<char>(i % 251);
    // Holds a line that starts with a dot, which SMTP treats specially when it is sent raw, and
    // line breaks that must not be rewritten. The length is given explicitly: 12 bytes.
    photo = std::string("\xFF\xD8.\r\n.line\r\n", 12);
    WriteSystemFile(temp.System("Ordem 42.pdf"), pdf);
    WriteSystemFile(temp.System("foto não ê um nome muito longo para uma linha de cabeçalho só.jpg"), photo);
    message.fromAddress = "loja@loja.example";
    message.fromName = "Assistência Técnica São José";
    message.to = {"cliente@example.com", "copia@example.com"};
    message.subject = "Ordem de serviço nº 42 — orçamento";
    message.html = "linha 1<br>\nação<br>\n<html><body>fim</body></html>";
    message.attachments = {temp.System("Ordem 42.pdf"),
                           temp.System("foto não ê um nome muito longo para uma linha de cabeçalho só.jpg")};
  }
};

TEST_F(MailFixture, WireFormCarriesEveryPartInOrderAndDecodesToTheOriginals) {
  std::string wire, error;
  ASSERT_TRUE(ComposeMail(message, stamp, wire, &error)) << error;
  // CR LF only, and no line longer than 78 characters.
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\n') {
      ASSERT_GT(i, 0u);
      ASSERT_EQ(wire[i - 1], '\r') << "bare LF at " << i;
      // The length leaves out both CR and LF. For a first line of 78 characters the LF is at index
      // 79, and 79 - 1 - 0 gives 78, which still passes.
      EXPECT_LE(i - 1 - lineStart, 78u) << wire.substr(lineStart, i - lineStart);
      lineStart = i + 1;
    }
  }
  const ParsedMail m = Parse(wire, "=_part_test");
  EXPECT_EQ(HeaderValue(m.head, "Date"), "Sat, 12 Dec 2026 22:59:30 -0300");
  // Only the display name is encoded. The address must stay readable outside the encoded-words,
  // here on a folded line of its own.
  EXPECT_EQ(DecodeWords(HeaderValue(m.head, "From")), "Assistência Técnica São José\r\n <loja@loja.example>");
  EXPECT_EQ(HeaderValue(m.head, "To"), "cliente@example.com,\r\n copia@example.com");
  EXPECT_EQ(DecodeWords(HeaderValue(m.head, "Subject")), message.subject);
  EXPECT_EQ(HeaderValue(m.head, "MIME-Version"), "1.0");
  EXPECT_EQ(HeaderValue(m.head, "Content-Type"), "multipart/mixed;\r\n boundary=\"=_part_test\"");
  // The HTML text comes first and then the attachments in the order of message.attachments. Their
  // types differ with the file names: .pdf gives application/pdf and .jpg gives image/jpeg.
  ASSERT_EQ(m.parts.size(), 3u);
  EXPECT_EQ(m.parts[0].rfind("Content-Type: text/html; charset=UTF-8\r\n", 0), 0u);
  EXPECT_EQ(PartBody(m.parts[0]), message.html);
  EXPECT_NE(m.parts[1].find("Content-Type: application/pdf;\r\n name=\"Ordem 42.pdf\""), std::string::npos);
  EXPECT_NE(m.parts[1].find("Content-Disposition: attachment;\r\n filename=\"Ordem 42.pdf\""),
            std::string::npos);
  EXPECT_EQ(PartBody(m.parts[1]), pdf);
  EXPECT_NE(m.parts[2].find("Content-Type: image/jpeg;"), std::string::npos);
  EXPECT_EQ(PartBody(m.parts[2]), photo);
  // The long accented name: encoded-words, and RFC 2231 continuations.
  const std::string name = "foto não ê um nome muito longo para uma linha de cabeçalho só.jpg";
  const std::string typeHeader = HeaderValue(m.parts[2], "Content-Type");
  const auto quote = typeHeader.find("name=\"");
  // The 6 skips name=" itself, and rfind gives the closing quote, so only the encoded-words in
  // between are decoded.
  EXPECT_EQ(DecodeWords(typeHeader.substr(quote + 6, typeHeader.rfind('"') - quote - 6)), name);
  const std::string disposition = HeaderValue(m.parts[2], "Content-Disposition");
  std::string joined;
  // Each continuation has the form of a numbered name, "*=", then a percent-encoded piece that
  // ends at ";" or at the end of the header. Escaped text contains no ";", so the cut is exact,
  // and the pieces are joined before they are decoded.
  for (std::size_t at = disposition.find("*="); at != std::string::npos;
       at = disposition.find("*=", at + 2)) {
    const auto end = disposition.find(';', at);
    joined += disposition.substr(at + 2, (end == std::string::npos ? disposition.size() : end) - at - 2);
  }
  ASSERT_EQ(joined.rfind("UTF-8''", 0), 0u) << disposition;
  // The 7 skips the charset prefix "UTF-8''", which stands once, before the first piece. The flag
  // is false because a plus sign has no special meaning here.
  EXPECT_EQ(PercentDecode(joined.substr(7), false), name);
}

TEST_F(MailFixture, HeaderTextsAreEncodedOnlyWhenNeeded) {
  EXPECT_EQ(EncodeHeaderText("Plain subject 42"), "Plain subject 42");
  // The text is the six bytes 41 C3 A7 C3 A3 6F, which base64 turns into eight characters without
  // padding.
  EXPECT_EQ(EncodeHeaderText("Ação"), "=?UTF-8?B?QcOnw6Nv?=");
  // Line breaks cannot start headers of their own.
  EXPECT_EQ(EncodeHeaderText("a\r\nBcc: x@y"), "a  Bcc: x@y");
  // A long text: several words, none over 75 characters, none splitting a
  // character (each decodes to whole UTF-8 characters on its own).
  const std::string text = std::string(40, 'a') + "çççççççççççççççççççççççç" + std::string(30, 'b');
  const std::string encoded = EncodeHeaderText(text);
  std::size_t words = 0;
  std::string decoded;
  // The words are separated by a fold of three characters, CR LF and a blank, which is what the
  // step of end + 3 passes over.
  for (std::size_t at = 0; at < encoded.size();) {
    auto end = encoded.find("\r\n ", at);
    const std::string word = encoded.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The limit is tighter than the standard's 75: 10 characters of opening, 56 of base64 for 42
    // bytes of text, and 2 of closing. Behind "Subject: " that makes 77, within the 78 a line may
    // have.
    EXPECT_LE(word.size(), 68u);
    const std::string piece = DecodeWords(word);
    // "ç" is C3 A7 in UTF-8, so a piece that ends in C3 would have been cut in the middle of a
    // character.
    EXPECT_NE(static_cast<unsigned char>(piece.back()), 0xC3u) << "character split";
    decoded += piece;
    ++words;
    at = end == std::string::npos ? encoded.size() : end + 3;
  }
  EXPECT_GT(words, 1u);
  EXPECT_EQ(decoded, text);
}

TEST_F(MailFixture, RefusesWhatCannotBeSentCleanly) {
  const struct {
    const char* name;
    void (*change)(MailMessage&);
    const char* error;
  } cases[] = {
      {"missing attachment", [](MailMessage& m) { m.attachments.push_back("/no/such/file.pdf"); },
       "/no/such/file.pdf"},
      {"folder as attachment", [](MailMessage& m) { m.attachments.push_back("/"); }, "attachment"},
      {"no recipient", [](MailMessage& m) { m.to.clear(); }, "recipient"},
      {"recipient with a line break", [](MailMessage& m) { m.to = {"a@b.c\r\nRCPT TO:<x@y>"}; }, "a@b.c"},
      {"recipient without @", [](MailMessage& m) { m.to = {"cliente"}; }, "cliente"},
      {"recipient with a blank", [](MailMessage& m) { m.to = {"a b@c.d"}; }, "a b@c.d"},
      {"sender without @", [](MailMessage& m) { m.fromAddress = "loja"; }, "loja"},
  };
  for (const auto& c : cases) {
    // Each change is made to a copy of a message that can be sent, so the one defect named in the
    // case is the only reason for the refusal.
    MailMessage m = message;
    c.change(m);
    // The marker shows that a refused message leaves the output alone; a half-written one could
    // otherwise be sent by mistake. A line break in an address matters most, as it would end one
    // SMTP command and begin another.
    std::string wire = "untouched", error;
    EXPECT_FALSE(ComposeMail(m, stamp, wire, &error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(wire, "untouched") << c.name;
  }
}

// ------------------------------------------------------------------ SMTP

SmtpSettings SettingsFor(const FakeSmtpServer& fake) {
  // The number of attempts is left at its default, which the tests below show to be three. Host
  // and port point at the running fake, so it must have been started first.
  SmtpSettings s;
  s.host = "127.0.0.1";
  s.port = fake.port();
  s.user = "loja@loja.example";
  s.password = "segredo";
  s.connectTimeoutMs = 2000;
  s.readTimeoutMs = 3000;
  return s;
}

TEST_F(MailFixture, SendsTheMessageWithLoginAndEveryRecipient) {
  FakeSmtpOptions o;
  o.requireAuth = true;
  o.user = "loja@loja.example";
  o.password = "segredo";
  FakeSmtpServer fake(o);
  const SmtpResult r = SendMail(SettingsFor(fake), message);
  ASSERT_TRUE(r.sent) << r.error;
  EXPECT_EQ(r.attempts, 1);
  const auto mails = fake.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].user, "loja@loja.example");
  EXPECT_EQ(mails[0].from, "loja@loja.example");
  EXPECT_EQ(mails[0].to, message.to);
  // The message arrives as composed (the stamp aside): same parts, same bytes.
  const std::string& data = mails[0].data;
  // SendMail takes no stamp, so the boundary is not known beforehand and is read from the message.
  // The 10 is the length of boundary=" with its quote.
  const auto b = data.find("boundary=\"") + 10;
  const ParsedMail m = Parse(data, data.substr(b, data.find('"', b) - b));
  EXPECT_EQ(DecodeWords(HeaderValue(m.head, "Subject")), message.subject);
  ASSERT_EQ(m.parts.size(), 3u);
  EXPECT_EQ(PartBody(m.parts[0]), message.html);
  EXPECT_EQ(PartBody(m.parts[1]), pdf);
  EXPECT_EQ(PartBody(m.parts[2]), photo);
}

TEST_F(MailFixture, FailuresGiveFalseAndAreRetriedOnlyWhenTheyMayPass) {
  const struct {
    const char* name;
    // Filled by position. In the cases below the fourth value turns STARTTLS on, the fifth is how
    // many times the server is busy first, and the last is its reply to a recipient.
    FakeSmtpOptions options;
    SmtpSecurity security;
    bool sent;
    // Failures that may pass, a busy server or a 451 reply, are tried three times in all. A 550
    // reply, a refused login and a failed or missing TLS set-up end after the first try, since
    // repeating them would change nothing.
    int attempts;
  } cases[] = {
      {"busy twice, then accepted", {false, "", "", false, 2, 250}, SmtpSecurity::kNone, true, 3},
      {"busy three times", {false, "", "", false, 3, 250}, SmtpSecurity::kNone, false, 3},
      {"login refused", {true, "loja@loja.example", "outra", false, 0, 250}, SmtpSecurity::kNone, false, 1},
      {"recipient refused", {false, "", "", false, 0, 550}, SmtpSecurity::kNone, false, 1},
      {"recipient deferred", {false, "", "", false, 0, 451}, SmtpSecurity::kNone, false, 3},
      {"STARTTLS handshake fails", {false, "", "", true, 0, 250}, SmtpSecurity::kStartTls, false, 1},
      {"STARTTLS not offered", {false, "", "", false, 0, 250}, SmtpSecurity::kStartTls, false, 1},
      {"implicit TLS to a plain server", {false, "", "", false, 0, 250}, SmtpSecurity::kImplicitTls,
       false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSmtpServer fake(c.options);
    SmtpSettings s = SettingsFor(fake);
    s.security = c.security;
    const SmtpResult r = SendMail(s, message);
    EXPECT_EQ(r.sent, c.sent) << r.error;
    EXPECT_EQ(r.attempts, c.attempts);
    // Each attempt opens a connection of its own instead of carrying on with the failed one.
    EXPECT_EQ(fake.connections(), c.attempts);
    // After two busy replies and a success the message must have arrived exactly once, so retries
    // do not produce duplicates.
    EXPECT_EQ(fake.Mails().size(), c.sent ? 1u : 0u);
    if (!c.sent) {
      EXPECT_FALSE(r.error.empty());
    }
  }
}

TEST_F(MailFixture, UnreachableServerAndUnsendableMessageGiveFalse) {
  SmtpSettings s;
  s.host = "127.0.0.1";
  s.port = testing::UnusedLoopbackPort();
  const SmtpResult unreachable = SendMail(s, message);
  EXPECT_FALSE(unreachable.sent);
  // A refused connection counts as a failure that may pass, so all three attempts are made. The
  // reply is 0 because no SMTP answer was ever received.
  EXPECT_EQ(unreachable.attempts, 3);
  EXPECT_EQ(unreachable.reply, 0);

  FakeSmtpServer fake;
  MailMessage broken = message;
  broken.attachments.push_back(temp.System("gone.pdf"));
  const SmtpResult missing = SendMail(SettingsFor(fake), broken);
  EXPECT_FALSE(missing.sent);
  // The message is composed before anything is connected, so an attachment that cannot be read
  // costs no attempt and the server never hears of it.
  EXPECT_EQ(missing.attempts, 0);
  EXPECT_NE(missing.error.find("gone.pdf"), std::string::npos);
  EXPECT_EQ(fake.connections(), 0);
}

// The Python sink's items: name and bytes.
std::map<std::string, std::vector<std::string>> SinkItems(const std::string& file) {
  // A list for each name, because some names repeat, one row per attachment; their order in the
  // file is kept.
  std::map<std::string, std::vector<std::string>> items;
  for (const auto& row : vortaq::testing::ReadCaseTable(std::filesystem::path(file).parent_path(),
                                                        std::filesystem::path(file).filename())) {
    std::string bytes;
    // A row without a second column stands for an empty value, which differs from a name that has
    // no row at all.
    const std::string hex = row.size() > 1 ? row[1] : "";
    // Two hex digits make one byte, so "c3a7" gives C3 A7. The condition i + 1 < size also copes
    // with an empty string and leaves out a single digit at the end.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    items[row[0]].push_back(bytes);
  }
  return items;
}

// Independent check: a sink on Python's standard library receives the
// message, over plain SMTP and over both kinds of TLS with a login, and
// Python's own e-mail parser reads back every text and attachment.
TEST_F(MailFixture, PythonsOwnParserReadsTheMessageOverEveryKindOfConnection) {
  const std::string cert = temp.System("cert.pem");
  const std::string key = temp.System("key.pem");
  // The certificate signs itself and is later given to the client as its CA file, so verification
  // can succeed without touching the system's store. It names the IP address because the client
  // connects by address, and its key has no passphrase, so the sink can load it unattended.
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key + "' -out '" + cert + "' 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const struct {
    const char* name;
    SmtpSecurity security;
    // Pasted into a shell command, hence the single quotes around the paths and the password. The
    // password has a blank and an accented letter, so both the quoting and the UTF-8 login are put
    // to the test.
    std::string sinkOptions;
    bool login;
  } cases[] = {
      {"plain", SmtpSecurity::kNone, "", false},
      {"STARTTLS with a login", SmtpSecurity::kStartTls,
       "--tls starttls '" + cert + "' '" + key + "' --auth loja@loja.example 'segredo ç'", true},
      {"implicit TLS with a login", SmtpSecurity::kImplicitTls,
       "--tls implicit '" + cert + "' '" + key + "' --auth loja@loja.example 'segredo ç'", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = temp.System("sink.txt");
    // Removes the last case's output, so that a sink that wrote nothing cannot pass on old
    // results.
    std::filesystem::remove(out);
    const std::string command =
        "python3 '" TEST_DATA_DIR "/mail_sink.py' '" + out + "' " + c.sinkOptions;
    std::FILE* sink = ::popen(command.c_str(), "r");
    ASSERT_NE(sink, nullptr);
    char line[32] = {};
    // The sink prints its port as its first line, and fgets waits for that line, so no sleep is
    // needed. If the sink dies at once, the read fails and nothing is sent.
    const bool started = std::fgets(line, sizeof line, sink) != nullptr;
    SmtpSettings s;
    s.host = "127.0.0.1";
    s.port = static_cast<std::uint16_t>(std::atoi(line));
    s.security = c.security;
    s.caFile = cert;
    if (c.login) {
      s.user = "loja@loja.example";
      s.password = "segredo ç";
    }
    // A second attempt could hide a failure of the first, and this test wants each kind of
    // connection to work at once.
    s.attempts = 1;
    const SmtpResult r = started ? SendMail(s, message) : SmtpResult{};
    // pclose waits for the sink to exit, so its output file is complete before it is read. It
    // comes before the ASSERT, which would leave the test with the pipe still open.
    EXPECT_EQ(::pclose(sink), 0);
    ASSERT_TRUE(r.sent) << r.error;
    auto items = SinkItems(out);
    const auto one = [&](const char* name) {
      // A name that does not occur exactly once gives its count in angle brackets, such as "<0>"
      // for a missing one, so the failed comparison shows what went wrong.
      return items[name].size() == 1 ? items[name][0] : "<" + std::to_string(items[name].size()) + ">";
    };
    EXPECT_EQ(one("secured"), c.security == SmtpSecurity::kNone ? "False" : "True");
    EXPECT_EQ(one("login"), c.login ? "loja@loja.example" : "");
    EXPECT_EQ(one("envelope_from"), "loja@loja.example");
    EXPECT_EQ(one("envelope_to"), "cliente@example.com,copia@example.com");
    EXPECT_EQ(one("from_name"), message.fromName);
    EXPECT_EQ(one("from_address"), "loja@loja.example");
    EXPECT_EQ(one("to"), "cliente@example.com,copia@example.com");
    EXPECT_EQ(one("subject"), message.subject);
    EXPECT_EQ(one("html"), message.html);
    EXPECT_EQ(items["attachment_name"],
              (std::vector<std::string>{"Ordem 42.pdf",
                                        "foto não ê um nome muito longo para uma linha de cabeçalho só.jpg"}));
    EXPECT_EQ(items["attachment_type"], (std::vector<std::string>{"application/pdf", "image/jpeg"}));
    EXPECT_EQ(items["attachment_bytes"], (std::vector<std::string>{pdf, photo}));
    // The item must be present and empty: Python's parser read the message without recording a
    // defect.
    EXPECT_EQ(one("defects"), "");
  }
}

TEST_F(MailFixture, ASilentServerTimesOut) {
  FakeHttpServer silent;  // accepts and never says a word of SMTP
  FakeHttpResponse never;
  never.action = FakeHttpResponse::Action::kNeverAnswer;
  // Set as the default and not scripted, so it holds for any connection, however many are made.
  silent.SetDefault(never);
  SmtpSettings s;
  s.host = "127.0.0.1";
  s.port = silent.port();
  // In SMTP the server speaks first, so the client is already waiting for the greeting when this
  // limit ends it. With a single attempt the whole stays near 0.8 s, well under the 4 s bound.
  s.readTimeoutMs = 800;
  s.attempts = 1;
  const auto start = Clock::now();
  const SmtpResult r = SendMail(s, message);
  EXPECT_FALSE(r.sent);
  EXPECT_LT(Clock::now() - start, 4s);
}

}  // namespace net_test
}  // namespace
}  // namespace vortaq::net
