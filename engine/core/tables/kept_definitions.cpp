// Definitions kept between opens (contract in core/tables/kept_definitions.h).
#include "core/tables/kept_definitions.h"

#include <algorithm>
#include <utility>

#include "base/fast_paths.h"
#include "core/files/physical_file.h"

namespace vortaq {

namespace {

// The system handle of a disk file's open; 0 for any other kind.
std::int32_t DiskHandle(const TBaseFile* File) {
  auto* physical = dynamic_cast<TPhysicalFile*>(const_cast<TBaseFile*>(File));
  return physical != nullptr ? physical->PhysicalHandle() : 0;
}

}  // namespace

const std::vector<std::uint8_t>* TKeptDefinitions::Find(
    const TBaseFile* File, std::span<const std::uint8_t> Headers) const {
  if (!FValid || !FastPathOn(TFastPath::ParkedTablesKeepMore)) return nullptr;
  const std::int32_t handle = DiskHandle(File);
  if (handle <= 0 || !OSFileTakenBack(handle)) return nullptr;
  TOSFileIdentity identity;
  if (!OSGetFileIdentity(handle, false, identity) || identity.Device != FIdentity.Device ||
      identity.Inode != FIdentity.Inode) {
    return nullptr;
  }
  if (!std::equal(Headers.begin(), Headers.end(), FHeaders.begin(), FHeaders.end())) return nullptr;
  return &FBytes;
}

void TKeptDefinitions::Keep(const TBaseFile* File, std::span<const std::uint8_t> Headers,
                            std::vector<std::uint8_t> Bytes) {
  Drop();
  if (!FastPathOn(TFastPath::ParkedTablesKeepMore)) return;
  const std::int32_t handle = DiskHandle(File);
  if (handle <= 0 || !OSGetFileIdentity(handle, false, FIdentity)) return;
  FHeaders.assign(Headers.begin(), Headers.end());
  FBytes = std::move(Bytes);
  FValid = true;
}

void TKeptDefinitions::Drop() {
  FValid = false;
  FHeaders.clear();
  FBytes.clear();
}

}  // namespace vortaq
