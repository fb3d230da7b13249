// IPv4 addresses of hosts and of this machine, as dotted texts
// ("192.168.0.10"). Lookups go through the system's resolver (hosts file,
// DNS); nothing here throws, a failure gives the empty text.
#pragma once

#include <string>

namespace vortaq::net {

// The first IPv4 address of the host name; an empty name stands for this
// machine's own host name. A dotted address is returned as given. An unknown
// name gives the empty text.
std::string IpOfHost(const std::string& hostName);

// The first IPv4 address of this machine's interfaces that is not a loopback
// address, in the order the system lists them; the empty text when there is
// none.
std::string LocalIp();

}  // namespace vortaq::net
