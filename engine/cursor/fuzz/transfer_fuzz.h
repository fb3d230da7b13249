// The entry points of the transfer fuzzers: one input in, every property of
// loading a table stream or importing delimited text checked. The libFuzzer
// targets (load_stream_fuzzer.cpp, import_text_fuzzer.cpp, built with
// VORTAQ_FUZZ and clang) and the ordinary smoke test (tests/fuzz) both call
// them, so whatever the fuzzers find is replayed in the normal build too.
//
// Both work on one table of the in-memory database, emptied and given three
// records (Ids 1 to 3) before each input: Id integer (unique primary
// index), Nome string of 20 (secondary index), Valor BCD of 2 places,
// Quando date, Hora time, Momento timestamp, Ativo Boolean, Peso float, Obs
// memo.
//
// FuzzLoadStream: byte 0 chooses the mode (its value mod 3) and how the
// rest is read: bits 2-3 = 0 the rest is the whole stream; 1 the rest
// follows a valid signature; 2 or 3 the rest follows a valid header of the
// table's nine fields (so it is read as records). Properties: the load ends
// in success or in one of the engine errors a bad stream or a bad record
// may give (11312, 9985, 9729 to 9732, 8708, 8709); the table's record
// count stays the number of slots in use.
//
// FuzzImportText: byte 0 chooses the delimiter (',', ';', tab or '|', by
// its low two bits), whether the first line is a header (bit 2) and whether
// the second column is skipped (bit 3); the rest is the file. Properties:
// success or 11309, 9985, 9729 to 9732; a success adds at most one record
// per line of the file; the record count stays the number of slots in use.
//
// Each returns the empty text when every property held, else a short
// account of the one that broke. Crashes, leaks and undefined behaviour are
// left to the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vortaq {

std::string FuzzLoadStream(const std::uint8_t* Data, std::size_t Size);
std::string FuzzImportText(const std::uint8_t* Data, std::size_t Size);

// The table's record count after the last input.
std::int32_t FuzzTableRecordCount();

}  // namespace vortaq
