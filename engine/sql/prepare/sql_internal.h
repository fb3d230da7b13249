// Helpers the preparation and the execution of statements share: field
// values of records read into expression tokens and written from them.
#pragma once

#include <cstdint>
#include <vector>

#include "base/data_types.h"
#include "library/expression/exp_token.h"

namespace vortaq {

class TDataCursor;

// Whether an evaluated condition holds: a Boolean (16-bit) or whole
// number that is not null and not zero.
bool ConditionHolds(const TExpToken& Token);

// The value of the stored field numbered FieldNum of Record into Token in
// the evaluator's forms: strings sized by their text (with the zero), a
// BLOB read whole (a memo with a closing zero), a null memo the empty
// text and any other null BLOB no bytes.
void ReadFieldIntoToken(TDataCursor& Cursor, std::uint16_t FieldNum, const std::uint8_t* Record,
                        TExpToken& Token);

// The contents of the BLOB field numbered FieldNum of Record; empty for a
// null BLOB.
std::vector<std::uint8_t> ReadBlobField(TDataCursor& Cursor, std::uint16_t FieldNum,
                                        const std::uint8_t* Record);

// Writes Bytes as the new value of the BLOB field FieldNum (a position of
// the result cursor) of the result row Record, which the result cursor
// then appends.
void WriteResultBlob(TDataCursor& Result, std::uint16_t FieldNum, std::uint8_t* Record,
                     const std::uint8_t* Bytes, std::size_t Length);

}  // namespace vortaq
