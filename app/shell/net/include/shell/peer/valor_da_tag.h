// The reader of one element of an XML-over-HTTP reply, shared by the peer
// file service and the look-up service.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::shell {

// The value of the first element named tag (trimmed of blanks) in texto:
// everything from just after the first "<tag>" to the first "</tag>" of the
// whole text, when that lies after the start; otherwise (no opening tag, no
// closing tag after it) the empty text. Nothing is decoded: entities and
// nested tags come back as they are, and a value holding "</tag>" is cut
// there.
std::string valor_da_tag(std::string_view tag, std::string_view texto);

}  // namespace vortaq::shell
