// The entry point of the table-file fuzzer: three table files made from one
// input, then opened, read, navigated, verified and repaired. The libFuzzer
// target (table_files_fuzzer.cpp, built with VORTAQ_FUZZ and clang) and the
// ordinary smoke test (tests/fuzz) both call it, so whatever the fuzzer
// finds is replayed in the normal build too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vortaq {

class TDataDirectory;

// An input: the data file's length and the index file's length (32 bits
// each, little-endian), the data file, the index file, and the rest the
// BLOB file; lengths beyond the input are cut to it.
std::vector<std::uint8_t> FrameTableFiles(const std::string& Data, const std::string& Index,
                                          const std::string& Blob);

// Writes the input's files as table "t" of a scratch database, upgrades
// it when its data file is of an old format version, then:
//  1. opens it shared and reads every record, every BLOB of every record,
//     the full-text parameters, walks every index to its first and last
//     key, searches the first record's key, and reads forward and
//     backward through every index and physical order;
//  2. verifies it;
//  3. repairs it and, when the repair completed and found nothing it could
//     not fix, verifies it again, which must then find it sound, and reads
//     it back (ReadBackTable), which must then read every record it kept.
// Engine errors are outcomes of the first steps, not faults. Returns the
// empty text when every property held, else a short account of the one
// that broke; crashes, leaks and undefined behaviour are left to the
// sanitizers, hangs to the fuzzer's timeout.
std::string FuzzTableFiles(const std::uint8_t* Data, std::size_t Size);

// Reads table Table of Directory as a user would: opens it (with the header
// checks), reads the full-text parameters, and reads every record in
// physical order and through every index, each field and each BLOB whole.
// Every record the table counts must be met in each order, and nothing may
// raise. Returns the empty text when it all held, else a short account of
// what failed.
std::string ReadBackTable(TDataDirectory& Directory, const std::string& Table);

}  // namespace vortaq
