// The application object's exception display and dialog hooks.
#include "db/datasets/application.h"

#include <iostream>

#include "base/abort.h"

namespace vortaq::db {

TApplication& Application() {
  static TApplication application;
  return application;
}

void TApplication::HandleException(TObject* sender) {
  ShowException(sender, std::current_exception());
}

void TApplication::ShowException(TObject* sender, std::exception_ptr error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const vortaq::EAbort&) {
    return;
  } catch (...) {
  }
  try {
    if (OnException) {
      OnException(sender, error);
      return;
    }
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  } catch (...) {
    // The display itself failed or the error is of no known kind.
  }
}

}  // namespace vortaq::db
