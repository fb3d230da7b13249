// The values of the file service's texts: UTF-8 with "&", "<" and ">"
// written as the entities &amp; &lt; &gt;, so that a note may hold any of
// them (even "</texto>") and come back whole. Both the workstations' client
// and the shop's file service write and read values only through here.
//
// Reading is tolerant of an older client's text: &quot; and &apos; are read
// too, and an "&" that starts none of the five entities is kept as it is,
// so a plain 7-bit text with bare "&" and "<" reads as it was sent.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::shell {

// The value as it goes between its tags.
std::string escapa_xml(std::string_view valor);

// The value a tagged text stands for (the inverse of escapa_xml).
std::string desescapa_xml(std::string_view escrito);

// The decoded value of the first element named tag (see valor_da_tag).
std::string valor_do_elemento(std::string_view tag, std::string_view texto);

}  // namespace vortaq::shell
