// The entry point of the SQL grammar fuzzer: one input in, every property
// checked. The libFuzzer target (sql_parse_fuzzer.cpp, built with
// VORTAQ_FUZZ and clang) and the ordinary smoke test (tests/fuzz) both call
// it, so whatever the fuzzer finds is replayed in the normal build too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vortaq {

// The statement text of an input: the first byte chooses how the rest is
// read (even: as the text itself; odd: as the choices that steer the
// statement generator through the grammar).
std::string FuzzInputText(const std::uint8_t* Data, std::size_t Size);

// Prepares Text in a statement handle of a fake database and checks the
// properties below; FuzzSqlText does it for an input's text.
std::string FuzzStatementText(std::string_view Text);

// Prepares the input's statement text in a statement handle of a fake
// database. Preparing must end in success or in engine error 11949 with a
// message and a line and column inside the text; a second preparation, in
// a fresh handle and again in the same one, must give the same outcome; a
// parsed statement's parameter list must hold exactly its "?" tokens.
// Returns the empty text when every property held, else a short account of
// the one that broke. Crashes, leaks and undefined behaviour are left to
// the sanitizers, hangs to the fuzzer's timeout.
std::string FuzzSqlText(const std::uint8_t* Data, std::size_t Size);

}  // namespace vortaq
