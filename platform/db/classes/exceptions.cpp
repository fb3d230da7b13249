// Raisers of the framework's exceptions.
#include "db/classes/exceptions.h"

#include "db/classes/component.h"

namespace vortaq::db {

// Builds message texts and throws the framework's exceptions with them; DatabaseErrorFmt formats
// first and then goes through DatabaseError.
std::string Fmt(std::string_view format, std::initializer_list<std::string_view> args) {
  return FormatMessageText(format, args);
}

void DatabaseError(const std::string& message, const TComponent* component) {
  // A component named "Query1" turns "no table" into "Query1: no table".
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> args,
                      const TComponent* component) {
  DatabaseError(Fmt(format, args), component);
}

void Abort() {
  throw EAbort();
}

}  // namespace vortaq::db
