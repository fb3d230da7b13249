// Conversion of values between data types: the conversion of one value
// buffer in place (ConvertFieldValue), CAST and the last step of the
// conditional functions (CastExpTokenValue), and the range-checked
// conversion of folded constants (ConvertConstValue).
//
// Texts of dates, times, timestamps, Booleans and floats are the
// locale-independent forms (text_forms.h); BCD texts use the user's
// decimal separator both ways. BCD values are read as currency and written
// with precision 32 and the destination's decimals.
#pragma once

#include <cstdint>

#include "library/expression/exp_token.h"

namespace vortaq {

// Converts the value in Buffer from the source type to the destination
// type, in place. The caller's buffer holds the larger of the two values
// and room for a text form (at least 513 bytes when a text may come out).
// A string source is its text up to its zero byte, at most SourceSize
// bytes. SourceDecimals is not used.
//
// Same types: a string with DestSize below SourceSize gets a zero byte at
// DestSize - 1; anything else stays; true. Otherwise the converted value is
// written at the start of Buffer (a text with its zero byte whatever
// DestSize is) and the result is true; a failed conversion (bad text, a
// value out of range) or one that is not defined leaves DestSize zero bytes
// and gives false. Never raises for bad data.
bool ConvertFieldValue(std::uint8_t SourceType, std::uint16_t SourceSize,
                       std::uint8_t SourceDecimals, std::uint8_t DestType, std::uint16_t DestSize,
                       std::uint8_t DestDecimals, void* Buffer);

// Sets Target's value from Source converted to Target's DataType, DataSize
// and DataDecimals. A null Source makes Target null with zeroed bytes (a
// BLOB Target gets DataSize 1). A BLOB on either side is copied: into a
// string Target cut to its size, into any other Target whole with Source's
// DataSize. Otherwise the value goes through ConvertFieldValue; a failure
// makes Target null with zeroed bytes. A string Target ends with a zero at
// DataSize - 1, and nothing of an earlier value stays behind the text. A
// Boolean Target is normalized to 1 or 0. Target's IsNull is never cleared
// here (the walk clears it before computing the node).
void CastExpTokenValue(TExpToken& Target, const TExpToken& Source);

// Converts a folded constant to the type of the column it is compared with.
// A value that does not fit is clamped to the target's largest or smallest
// value and Overflow is set: an integer to its type's range, a BCD to the
// largest currency its decimals hold, a date from a time stamp beyond every
// day to the first or last day. Pairs without a rule write nothing. A float
// that is not a number raises EInvalidOp (it lies on no side).
void ConvertConstValue(std::uint8_t SourceType, const void* Source, std::uint8_t TargetType,
                       bool& Overflow, void* Target, std::uint8_t TargetDecimals);

}  // namespace vortaq
