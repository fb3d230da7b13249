// The framework's exceptions. Every one derives from Exception (itself a
// std::runtime_error, so guards that catch std::exception see them all) and
// carries a UTF-8 message. Exception and EDatabaseError are the engine's
// own roots (base/exception.h), from which the engine exception derives;
// EAbort is the engine's silent abort, shared so that one handler swallows
// both; the conversion error of texts is the engine library's
// EConvertError.
//
// DatabaseError prefixes the component's name ("tblcli: Field 'x' not
// found") when the component has one, as the framework's database errors
// do.
#pragma once

#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/abort.h"
#include "base/exception.h"
#include "library/values/rtl_errors.h"

namespace vortaq::db {

class TComponent;

using vortaq::EAbort;
using vortaq::EConvertError;

// The roots are the engine's, so that its exception is a database error.
using vortaq::EDatabaseError;
using vortaq::Exception;

// A failed update of one record in a batch: the context and error code of
// the failure, the previous error of the batch and the original exception.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(const std::string& message, std::string context, int errorCode, int previousError,
               std::exception_ptr originalException)
      : EDatabaseError(message),
        context_(std::move(context)),
        errorCode_(errorCode),
        previousError_(previousError),
        originalException_(std::move(originalException)) {}

  const std::string& Context() const { return context_; }
  int ErrorCode() const { return errorCode_; }
  int PreviousError() const { return previousError_; }
  std::exception_ptr OriginalException() const { return originalException_; }

 private:
  std::string context_;
  int errorCode_;
  int previousError_;
  std::exception_ptr originalException_;
};

class EVariantError : public Exception {
 public:
  using Exception::Exception;
};
class EVariantTypeCastError : public EVariantError {
 public:
  using EVariantError::EVariantError;
};
class EVariantOverflowError : public EVariantError {
 public:
  using EVariantError::EVariantError;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
};
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};
class EBitsError : public Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

// Replaces each "%s" of format by the next argument ("%%" is "%").
std::string Fmt(std::string_view format, std::initializer_list<std::string_view> args);

[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view format,
                                   std::initializer_list<std::string_view> args,
                                   const TComponent* component = nullptr);

// Raises the silent abort.
[[noreturn]] void Abort();

}  // namespace vortaq::db
