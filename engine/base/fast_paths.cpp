// The switches of the fast paths' list (base/fast_paths.h): setting them
// one by one, by name and by list of names, and back to their defaults.
#include "base/fast_paths.h"

#include <stdexcept>
#include <string>

namespace vortaq {

namespace fast_paths_detail {

constinit TFlags<std::make_index_sequence<kFastPathCount>> gFlags;

}  // namespace fast_paths_detail

void SetFastPath(TFastPath Path, bool On) {
  fast_paths_detail::gFlags.On[static_cast<std::size_t>(Path)].store(On, std::memory_order_relaxed);
}

const TFastPathInfo* FindFastPath(std::string_view Name) {
  for (const TFastPathInfo& info : kFastPaths)
    if (info.Name == Name) return &info;
  return nullptr;
}

void SetFastPath(std::string_view Name, bool On) {
  const TFastPathInfo* info = FindFastPath(Name);
  if (info == nullptr) throw std::invalid_argument("unknown fast path '" + std::string(Name) + "'");
  SetFastPath(info->Path, On);
}

void SetFastPaths(std::string_view Names, bool On) {
  if (Names == "all") {
    for (const TFastPathInfo& info : kFastPaths) SetFastPath(info.Path, On);
    return;
  }
  // Every name is checked before any switch changes.
  for (int pass = 0; pass < 2; ++pass) {
    std::string_view rest = Names;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view name = rest.substr(0, comma);
      const TFastPathInfo* info = FindFastPath(name);
      if (info == nullptr)
        throw std::invalid_argument(name.empty() ? "empty fast path name in '" + std::string(Names) + "'"
                                                 : "unknown fast path '" + std::string(name) + "'");
      if (pass == 1) SetFastPath(info->Path, On);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
}

void ResetFastPaths() {
  for (const TFastPathInfo& info : kFastPaths) SetFastPath(info.Path, info.Default);
}

}  // namespace vortaq
