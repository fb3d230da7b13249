// Host name resolution through getaddrinfo and the interface list through
// getifaddrs.
#include "net/host_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>

namespace vortaq::net {

namespace {

std::string Dotted(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return {};
  return text;
}

}  // namespace

std::string IpOfHost(const std::string& hostName) {
  std::string name = hostName;
  if (name.empty()) {
    char own[HOST_NAME_MAX + 1] = {};
    if (gethostname(own, sizeof own - 1) != 0) return {};
    name = own;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
  std::string result;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      result = Dotted(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
      break;
    }
  }
  freeaddrinfo(found);
  return result;
}

std::string LocalIp() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string result;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    // 127.0.0.0/8 is loopback whatever interface carries it.
    if ((ntohl(address.s_addr) >> 24) == 127) continue;
    result = Dotted(address);
    break;
  }
  freeifaddrs(list);
  return result;
}

}  // namespace vortaq::net
