// What a hostile peer sends: see hostile_peer.h.
#include "server/testing/hostile_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "server/protocol/message_format.h"

namespace vortaq::testing {

int ConnectFrom(const std::string& From, std::uint16_t Port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, From.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(Port);
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  // Binding before connecting fixes the source address the server sees; the local port stays zero,
  // so the system picks a free one.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string CompressedBomb(TDataEngine& Engine, std::uint16_t Code, const std::string& Items,
                           std::int64_t FillBytes) {
  z_stream z{};
  deflateInit(&z, 9);
  // Room for the header, which can be filled in only once the compressed size is known.
  std::string out(kMessageHeaderSize, '\0');
  const std::vector<unsigned char> chunk(1 << 20, 'a');
  unsigned char buffer[65536];
  auto pump = [&](const void* Data, std::size_t Size, int Flush) {
    z.next_in = static_cast<Bytef*>(const_cast<void*>(Data));
    z.avail_in = static_cast<uInt>(Size);
    // A full buffer may mean deflate holds more output, so it runs again until some room is left
    // over.
    do {
      z.next_out = buffer;
      z.avail_out = sizeof(buffer);
      deflate(&z, Flush);
      out.append(reinterpret_cast<char*>(buffer), sizeof(buffer) - z.avail_out);
    } while (z.avail_out == 0);
  };
  pump(Items.data(), Items.size(), Z_NO_FLUSH);
  // One 1 MiB chunk is reused, so the filler is never held whole: 2,500,000 bytes go as 1,048,576
  // twice, then 402,848.
  for (std::int64_t left = FillBytes; left > 0; left -= static_cast<std::int64_t>(chunk.size()))
    pump(chunk.data(), static_cast<std::size_t>(std::min<std::int64_t>(left, chunk.size())),
         Z_NO_FLUSH);
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  TMessageHeader h;
  h.Signature = Engine.SignatureDigest();
  h.Compression = 9;
  h.Code = Code;
  h.ItemSize = static_cast<std::int32_t>(out.size() - kMessageHeaderSize);
  h.TotalSize = MessageTotalSize(h.ItemSize);
  // Whatever the total counts beyond header and compressed items is sent as zeros.
  out.resize(static_cast<std::size_t>(h.TotalSize), '\0');
  StoreMessageHeader(h, reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

long StatusKilobytes(pid_t Pid, const std::string& Name) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
  std::ostringstream s;
  s << in.rdbuf();
  const std::string status = s.str();
  // The leading newline ties Name to the start of a line. A process that is gone leaves the text
  // empty, hence -1.
  const std::size_t at = status.find("\n" + Name + ":");
  // For "VmRSS" the offset of 7 skips newline, name and colon; atol passes over the blanks and
  // stops before "kB".
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + Name.size() + 2);
}

}  // namespace vortaq::testing
