// A user's rights on a database as the administration command writes and
// reads them: "all", "none", or the rights' names joined by commas in
// their order (read, insert, update, delete, create, alter, drop, rename,
// maintain, backup, restore), bit n of the set for the n-th name.
#pragma once

#include <cstdint>
#include <string>

namespace vortaq {

std::string DatabaseRightsText(std::uint32_t Rights);

// Reads Text (names in any order and case, "all" alone, blanks around the
// commas allowed) into Rights; false naming the first unknown word in
// Error.
bool ReadDatabaseRights(const std::string& Text, std::uint32_t& Rights, std::string& Error);

}  // namespace vortaq
