// The server configuration as text for support, with every password
// masked: sections "[server]", "[user <name>]", "[database <name>]",
// "[procedure <name>]" and "[event <name>]", one "key = value" line per
// field. Names and texts are escaped as log lines are, so the dump is safe
// to paste; a password shows as "********" (or "(none)" when empty) and
// nothing of it is ever written.
#pragma once

#include <ostream>

namespace vortaq {

class TConfiguration;

void DumpConfiguration(const TConfiguration& Config, std::ostream& Out);

}  // namespace vortaq
