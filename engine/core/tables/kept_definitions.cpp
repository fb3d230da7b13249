// Definitions kept between opens (contract in core/tables/kept_definitions.h).
#include "core/tables/kept_definitions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "base/fast_paths.h"
#include "core/files/physical_file.h"

namespace vortaq {

namespace {

// Older than the coarsest file times go (2 s, FAT's), a file's times tell
// every later write: one in the same tick as the last would leave them
// as they were.
constexpr std::int64_t kSettledNs = std::int64_t{2'000'000'000};
std::atomic<std::int64_t> SettledNs{kSettledNs};

bool Settled(const TOSFileIdentity& Identity) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::int64_t settled = SettledNs.load(std::memory_order_relaxed);
  return Identity.ModifiedNs < now - settled && Identity.ChangedNs < now - settled;
}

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
  if (!OSGetFileIdentity(handle, false, identity) || !(identity == FIdentity)) return nullptr;
  if (!std::equal(Headers.begin(), Headers.end(), FHeaders.begin(), FHeaders.end())) return nullptr;
  return &FBytes;
}

void TKeptDefinitions::Keep(const TBaseFile* File, std::span<const std::uint8_t> Headers,
                            std::vector<std::uint8_t> Bytes) {
  Drop();
  if (!FastPathOn(TFastPath::ParkedTablesKeepMore)) return;
  const std::int32_t handle = DiskHandle(File);
  if (handle <= 0 || !OSGetFileIdentity(handle, false, FIdentity) || !Settled(FIdentity)) return;
  FHeaders.assign(Headers.begin(), Headers.end());
  FBytes = std::move(Bytes);
  FValid = true;
}

void TKeptDefinitions::SetSettledNs(std::int64_t Ns) {
  SettledNs.store(Ns < 0 ? kSettledNs : Ns, std::memory_order_relaxed);
}

void TKeptDefinitions::Drop() {
  FValid = false;
  FHeaders.clear();
  FBytes.clear();
}

}  // namespace vortaq
