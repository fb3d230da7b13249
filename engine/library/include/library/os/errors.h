// Last errors of the operating-system layer.
//
// Every routine of the layer reports failure by its result and leaves the
// reason in the calling thread's last error, numbered as Windows numbers
// them, so that one table turns it into an engine error code. System errors
// map as: ENOENT 2, ENOTDIR 3, EMFILE 4, EACCES/EPERM/EROFS 5, EBADF 6,
// ENOMEM 8, EXDEV 17, ENOSPC 112, EEXIST 183, ENAMETOOLONG 206, EIO 1117;
// any other errno e becomes 0x20000000 | e. The layer itself sets the codes
// that have no errno (sharing and lock violations, an unlock of a range not
// locked, a negative seek, an invalid name or parameter).
//
// Take the last error at once after the failing call: any later call of the
// layer may overwrite it.
#pragma once

#include <cstdint>
#include <string>

namespace vortaq {

inline constexpr std::uint32_t kOSErrorSuccess = 0;
inline constexpr std::uint32_t kOSErrorFileNotFound = 2;
inline constexpr std::uint32_t kOSErrorPathNotFound = 3;
inline constexpr std::uint32_t kOSErrorTooManyOpenFiles = 4;
inline constexpr std::uint32_t kOSErrorAccessDenied = 5;
inline constexpr std::uint32_t kOSErrorInvalidHandle = 6;
inline constexpr std::uint32_t kOSErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kOSErrorOutOfMemory = 14;
inline constexpr std::uint32_t kOSErrorInvalidDrive = 15;
inline constexpr std::uint32_t kOSErrorNotSameDevice = 17;
inline constexpr std::uint32_t kOSErrorSharingViolation = 32;
inline constexpr std::uint32_t kOSErrorLockViolation = 33;
inline constexpr std::uint32_t kOSErrorNetworkAccessDenied = 65;
inline constexpr std::uint32_t kOSErrorInvalidParameter = 87;
inline constexpr std::uint32_t kOSErrorDiskFull = 112;
inline constexpr std::uint32_t kOSErrorInvalidName = 123;
inline constexpr std::uint32_t kOSErrorNegativeSeek = 131;
inline constexpr std::uint32_t kOSErrorNotLocked = 158;
inline constexpr std::uint32_t kOSErrorAlreadyExists = 183;
inline constexpr std::uint32_t kOSErrorFileNameTooLong = 206;
// A lock refused because another program keeps the region's shared lock
// table in a layout this one does not know (locks.h, OSForeignLockLayout).
inline constexpr std::uint32_t kOSErrorRevisionMismatch = 1306;
inline constexpr std::uint32_t kOSErrorIODevice = 1117;
// Base of the codes of system errors that have no Windows number.
inline constexpr std::uint32_t kOSErrorUnmappedErrno = 0x20000000;
// A write past the process's file-size limit (EFBIG).
inline constexpr std::uint32_t kOSErrorFileTooLarge = kOSErrorUnmappedErrno | 27;

// The calling thread's last error.
std::uint32_t OSGetLastError();

// Sets the calling thread's last error (for the layer's own routines).
void OSSetLastError(std::uint32_t code);

// The Windows number of a system errno value.
std::uint32_t OSErrorFromErrno(int errnoValue);

// Sets the calling thread's last error from a system errno value.
void OSSetLastErrorFromErrno(int errnoValue);

// The engine error code for an operating-system error: 11010 for 2 and 3,
// 11012 for 4, 11013 for 5, 32, 65 and 183, 11014 for 6, 11016 for 8 and 14,
// 11023 for 15, 11025 for 17, 9218 (a write error) for a full disk and the
// file-size limit, 11047 for any other.
std::uint16_t OSLastErrorToEngineError(std::uint32_t code);

// The condition an operating-system error stands for, as an engine
// message names it ("the disk is full"); empty for errors without one.
std::string OSErrorCondition(std::uint32_t code);

// The engine error code for the calling thread's last error.
std::uint16_t OSLastErrorToEngineError();

// Takes the calling thread's last operating-system error as the pending
// number and returns its engine code (11010 to 11025, 9218 or 11047).
// Call it straight after the failing operating-system routine.
std::uint16_t OSError();

}  // namespace vortaq
