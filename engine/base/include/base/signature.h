// The engine's default signature text. Table files, copy streams and remote
// messages carry the digest of the engine's signature; readers also accept
// the digest of this default, so it must never change.
#pragma once

#include <string_view>

namespace vortaq {

inline constexpr std::string_view kDefaultSignature = "VORTAQ_SIG";

}  // namespace vortaq
