// The HTML text of the shop's e-mails: the caller's lines, each given a
// "<br>" (in the lines themselves, which the caller sees changed) and
// joined by CR LF, then the fixed signature block with the shop's trade
// name. The lines come before the head element, as the shop's messages
// always had them; mail readers show them all the same. No lines still
// give the signature block.
#pragma once

#include <string>
#include <vector>

namespace vortaq::shell {

std::string corpo_html(std::vector<std::string>& linhas, const std::string& fantasia);

}  // namespace vortaq::shell
