// Record blocks: many records moved in one request between a remote
// client and the server (reads from either end, the current position, a
// record number or a bookmark; refresh, add, update and delete by
// bookmark). The operations themselves are members of TDataCursor
// (records/record_blocks.cpp); this header holds what client, server and
// cursor share about their items.
//
// A block is two parallel arrays: n records of RecordSize bytes and n
// bookmarks of the cursor's bookmark size, in the same order.
//
// Per-record status of the writes and the refresh, in prefix byte 0 of the
// returned record:
//   0  done: the buffer holds the record as stored now;
//   1  not found or deleted: bytes 1-4 hold 8708 when it was not found;
//   2  failed: bytes 1-4 hold the engine code of the failure (11047 for a
//      failure that was not the engine's).
//
// Field-value block of AddRecordBlock and UpdateRecordBlock, one entry per
// logical field in field order: a flag byte (1 a value, 0 blank), then for
// a BLOB field its size (4) and the index of its contents in the list of
// BLOB contents given beside the block (4: never an address), for any
// other field DataSize bytes of value. Expression fields keep their place
// in the block; their values are calculated, never taken from it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vortaq {

inline constexpr std::uint16_t REQUEST_READNEXTRECORDBLOCK = 1270;
inline constexpr std::uint16_t REQUEST_READPRIORRECORDBLOCK = 1280;
inline constexpr std::uint16_t REQUEST_READFIRSTRECORDBLOCK = 1290;
inline constexpr std::uint16_t REQUEST_READLASTRECORDBLOCK = 1300;
inline constexpr std::uint16_t REQUEST_READABSOLUTERECORDBLOCK = 1310;
inline constexpr std::uint16_t REQUEST_READBOOKMARKRECORDBLOCK = 1320;
inline constexpr std::uint16_t REQUEST_REFRESHRECORDBLOCK = 1330;
inline constexpr std::uint16_t REQUEST_ADDRECORDBLOCK = 1340;
inline constexpr std::uint16_t REQUEST_UPDATERECORDBLOCK = 1350;
inline constexpr std::uint16_t REQUEST_DELETERECORDBLOCK = 1360;

inline constexpr std::uint8_t kBlockDone = 0;
inline constexpr std::uint8_t kBlockNotFound = 1;
inline constexpr std::uint8_t kBlockFailed = 2;

// A BLOB field's entry in the field-value block: flag, size, contents index.
inline constexpr std::size_t kBlockBlobEntrySize = 9;

// The contents of the BLOB fields a field-value block refers to.
using TBlockBlobContents = std::span<const std::vector<std::uint8_t>>;

}  // namespace vortaq
