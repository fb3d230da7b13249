// Conversion of one field value between its stored form and the text of a
// delimited import or export file, in place in one buffer, with the date
// format, time format and decimal separator that the caller chose.
//
// Import reads dates and times by the part letters of the formats (either
// case): D, M, Y for dates; H, M or N (minutes), S, Z for times, where A or
// P followed by M switches to a 12-hour clock and names no part. A run of
// one letter is one part; parts count in the order their letters first
// appear (at most 3 date and 4 time parts); blanks in a format are ignored
// and its first other character separates the parts. Years of at most 2
// characters go through the process-wide century window. Export writes
// with FormatDateTime (date_time_text.h) under the process-wide settings,
// so a time written with "hh:nn:ss" or "hh:mm:ss" reads back unchanged.
//
// Buffers hold either the zero-terminated text (only the first 255
// characters are read) or the stored form (stored_value.h; a BCD is 34
// bytes; a float an 8-byte double). bufferSize bounds every read and
// write: a stored form or text that does not fit gives false. Every
// routine reports failure by result and never raises; after a false import
// the buffer is not to be used, after a false export it holds the empty
// text (when it has room for it). Types other than the ones named leave the
// buffer unchanged and give true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vortaq {

// Data types 2 (date), 10 (time), 11 (timestamp). A timestamp text must
// hold a blank and both formats must be non-empty: the part before the
// first blank is the date, the rest the time.
bool ImportDateTimeValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                         std::string_view dateFormat, std::string_view timeFormat);
bool ExportDateTimeValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                         std::string_view dateFormat, std::string_view timeFormat);

// Data types 7 (float) and 8 (BCD, written with precision 32 and `decimals`
// places). The file's separator is replaced by the process-wide one before
// the text is read, as the run-time library reads it.
bool ImportNumericValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                        std::uint8_t decimals, char decimalSeparator);
bool ExportNumericValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                        char decimalSeparator);

// The readers behind ImportDateTimeValue, for one date or time text.
bool ImportDateText(std::string_view text, std::string_view dateFormat, std::int32_t& dayNumber);
bool ImportTimeText(std::string_view text, std::string_view timeFormat, std::int32_t& msOfDay);

}  // namespace vortaq
