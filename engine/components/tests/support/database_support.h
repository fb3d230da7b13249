// What the database tests do below the components: SQL run on a
// database's directory, a table's integer column read back, a check that
// nobody holds a folder's locks, and a child process to play the part of
// another workstation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "testing/child_process.h"

namespace vortaq::components::testing {

// Runs Text in the directory; the rows it reports.
std::int32_t RunSql(TDataDirectory& Directory, const std::string& Text);

// The values of the integer field at FieldPos of every visible row, sorted.
std::vector<std::int32_t> IntegerColumn(TDataDirectory& Directory, const std::string& Table,
                                        std::uint16_t FieldPos);

// Empty when a fresh engine session can take the transaction lock of
// every table of the folder at once (without waiting); else what stopped
// it.
std::string FolderLockedBy(const std::string& Folder);

// Forked children: Body's result is the exit status. Nothing of the
// caller's may be open when it forks.
using ::vortaq::testing::FinishChild;
using ::vortaq::testing::StartChild;

// Nanoseconds on the clock every process of the machine shares.
std::int64_t MonotonicNow();

}  // namespace vortaq::components::testing
