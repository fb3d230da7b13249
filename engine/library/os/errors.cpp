/*
 * Keeps one last-error code per thread and translates in two steps: an errno value becomes an OS
 * code, and an OS code becomes a coarser engine error number. Reading the code does not clear it,
 * so it stays until the next set on the same thread.
 */
#include "library/os/errors.h"

#include <cerrno>

#include "base/engine_error.h"

namespace vortaq {

// EFBIG has no case in OSErrorFromErrno and comes out of its default branch; this ties the named
// constant, which the later switches test, to that result.
static_assert(kOSErrorFileTooLarge == (kOSErrorUnmappedErrno | EFBIG));

namespace {
thread_local std::uint32_t tLastError = kOSErrorSuccess;
}  // namespace

std::uint32_t OSGetLastError() {
  return tLastError;
}

void OSSetLastError(std::uint32_t code) {
  tLastError = code;
}

std::uint32_t OSErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0:
      return kOSErrorSuccess;
    case ENOENT:
      return kOSErrorFileNotFound;
    case ENOTDIR:
      return kOSErrorPathNotFound;
    case EMFILE:
      return kOSErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return kOSErrorAccessDenied;
    case EBADF:
      return kOSErrorInvalidHandle;
    case ENOMEM:
      return kOSErrorNotEnoughMemory;
    case EXDEV:
      return kOSErrorNotSameDevice;
    case ENOSPC:
      return kOSErrorDiskFull;
    case EEXIST:
      return kOSErrorAlreadyExists;
    case ENAMETOOLONG:
      return kOSErrorFileNameTooLong;
    case EIO:
      return kOSErrorIODevice;
    default:
      // Keeps the errno value inside the code, so unlisted failures do not all collapse into one.
      return kOSErrorUnmappedErrno | static_cast<std::uint32_t>(errnoValue);
  }
}

void OSSetLastErrorFromErrno(int errnoValue) {
  tLastError = OSErrorFromErrno(errnoValue);
}

std::uint16_t OSLastErrorToEngineError(std::uint32_t code) {
  switch (code) {
    case kOSErrorFileNotFound:
    case kOSErrorPathNotFound:
      return VORTAQ_OSENOENT;
    case kOSErrorTooManyOpenFiles:
      return VORTAQ_OSEMFILE;
    case kOSErrorAccessDenied:
    case kOSErrorSharingViolation:
    case kOSErrorNetworkAccessDenied:
    // An existing name reaches the engine as access denied, just like a sharing violation; only
    // the OS code tells them apart.
    case kOSErrorAlreadyExists:
      return VORTAQ_OSEACCES;
    case kOSErrorInvalidHandle:
      return VORTAQ_OSEBADF;
    case kOSErrorNotEnoughMemory:
    case kOSErrorOutOfMemory:
      return VORTAQ_OSENOMEM;
    case kOSErrorInvalidDrive:
      return VORTAQ_OSENODEV;
    case kOSErrorNotSameDevice:
      return VORTAQ_OSENOTSAM;
    case kOSErrorDiskFull:
    case kOSErrorFileTooLarge:
      return VORTAQ_WRITEERR;
    default:
      return VORTAQ_OSUNKNOWN;
  }
}

// Both conditions worded here map to VORTAQ_WRITEERR, so the text restores a distinction the
// engine number loses; other codes give an empty string.
std::string OSErrorCondition(std::uint32_t code) {
  switch (code) {
    case kOSErrorDiskFull:
      return "the disk is full";
    case kOSErrorFileTooLarge:
      return "the file would pass the largest size the system allows";
    default:
      return {};
  }
}

std::uint16_t OSLastErrorToEngineError() {
  return OSLastErrorToEngineError(tLastError);
}

std::uint16_t OSError() {
  // Read once, so the pending number and the returned engine error describe the same failure.
  const std::uint32_t number = OSGetLastError();
  SetPendingOSErrorNumber(static_cast<std::int32_t>(number));
  return OSLastErrorToEngineError(number);
}

}  // namespace vortaq
