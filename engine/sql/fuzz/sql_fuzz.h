// The entry points of the SQL grammar fuzzer: one input in, every property
// checked. Two modes read the same inputs: parsing (sql_parse_fuzzer.cpp)
// prepares the statement over a fake database; execution
// (sql_execute_fuzzer.cpp) prepares it and runs it twice in a small real
// database on disk (sql_fuzz_database.h). The libFuzzer targets (built with
// VORTAQ_FUZZ and clang) and the ordinary smoke test (tests/fuzz) both call
// them, so whatever the fuzzer finds is replayed in the normal build too.
#pragma once

#include <chrono>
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

// How a statement runs in the fuzzer's database.
struct TFuzzRun {
  // The handle's wish for a live SELECT result.
  bool WantLiveResult = false;
  // Each execution is aborted (through the abort-progress callback) once
  // it has run this long; an aborted run is compared with nothing.
  std::chrono::milliseconds TimeLimit{1000};
};

// Prepares Text in a handle of the fuzzer's database, in its fixed state,
// and when that succeeds executes it twice. A text that may name a file or
// table outside the database's folder (one that starts at the root, or
// ".."), or whose statement has more than a few dozen SELECT parts, is
// left alone. Preparing must end in success
// or in an engine error, and a parse error (11949) must have a message and
// a place inside the text; each execution must end in success, an abort or
// an engine error: anything else that leaves the handle (a library error,
// a standard exception) breaks the property. Reading the result may also
// raise the library's arithmetic errors: a live result's expression
// columns are computed by the cursor as it reads. A SELECT without INTO
// and without functions whose value changes between runs must give the
// same rows (in any order), or the same error, both times. Returns the
// empty text when every property held, else a short account of the one
// that broke.
std::string FuzzExecuteText(std::string_view Text, const TFuzzRun& Run = {});

// FuzzExecuteText for an input's text; the input's first byte also asks for
// a live result (its bit 1).
std::string FuzzSqlExecute(const std::uint8_t* Data, std::size_t Size);

}  // namespace vortaq
