#include "server/admin/database_rights_text.h"

#include <array>
#include <cctype>

#include "server/config/configuration.h"

namespace vortaq {

namespace {

constexpr std::array<const char*, 11> kRightNames{"read",   "insert", "update",   "delete",
                                                  "create", "alter",  "drop",     "rename",
                                                  "maintain", "backup", "restore"};

std::string TrimmedLower(const std::string& Text) {
  std::size_t from = 0, to = Text.size();
  while (from < to && std::isspace(static_cast<unsigned char>(Text[from])) != 0) ++from;
  while (to > from && std::isspace(static_cast<unsigned char>(Text[to - 1])) != 0) --to;
  std::string word = Text.substr(from, to - from);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

}  // namespace

std::string DatabaseRightsText(std::uint32_t Rights) {
  if ((Rights & kAllDatabaseRights) == kAllDatabaseRights) return "all";
  std::string text;
  for (std::size_t i = 0; i < kRightNames.size(); ++i) {
    if ((Rights & (1u << i)) == 0) continue;
    if (!text.empty()) text += ',';
    text += kRightNames[i];
  }
  return text.empty() ? "none" : text;
}

bool ReadDatabaseRights(const std::string& Text, std::uint32_t& Rights, std::string& Error) {
  Rights = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = Text.find(',', start);
    const std::string word = TrimmedLower(Text.substr(start, comma - start));
    bool known = false;
    if (word == "all") {
      Rights |= kAllDatabaseRights;
      known = true;
    }
    for (std::size_t i = 0; i < kRightNames.size() && !known; ++i) {
      if (word == kRightNames[i]) {
        Rights |= 1u << i;
        known = true;
      }
    }
    if (!known) {
      Error = "unknown right \"" + word +
              "\" (all, or read, insert, update, delete, create, alter, drop, rename, maintain, "
              "backup, restore)";
      return false;
    }
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace vortaq
