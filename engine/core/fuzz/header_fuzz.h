// The entry point of the table header fuzzer: one input in, every property
// of the header checks, verifications and repairs checked. The libFuzzer
// target (header_fuzzer.cpp, built with VORTAQ_FUZZ and clang) and the
// ordinary smoke test (tests/fuzz) both call it, so a crash the fuzzer
// finds is replayed under the normal build too.
//
// The input is a table's three files in short:
//   bytes 0-5   the lengths (16-bit, little-endian) of the zero bytes that
//               follow the data file's definitions (its records), the index
//               file's definition slots (its pages) and the BLOB file's
//               header (its blocks);
//   byte 6      bit 0 set: the table has a BLOB file;
//   then        the data header (512 bytes) and its FieldCount definitions
//               (768 bytes each), the index header (512 bytes) with slots
//               0 .. IndexCount and slot 31 (768 bytes each), and the BLOB
//               header (512 bytes).
// Bytes past the end of the input read as 0. So that the files open, every
// header gets version 6 and the default signature's digest, the data file
// is not encrypted, FieldCount is taken modulo 33 and IndexCount modulo 31.
//
// Properties: each file's check raises nothing but 8961 (and 15878 for the
// data file's locale); a verification changes no header, definition or
// file size (beyond the recomputed DataSize and DataDecimals), and a
// verification or repair returns true exactly when it wrote no line, every
// line of a repair ending in one of the four endings; once the repaired
// headers are written the files open again, and a new verification finds
// only what the repair could not fix: its findings that "cannot be fixed",
// the index page pointers it leaves to the rebuild, and the key of the
// automatic primary index when a page cannot hold three of them.
//
// Returns the empty text when the input kept every property, else a short
// account of the one that broke. Crashes, leaks and undefined behaviour
// are left to the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vortaq {

std::string FuzzTableHeaders(const std::uint8_t* Data, std::size_t Size);

}  // namespace vortaq
