// The root of the framework's classes: a polymorphic object with a class
// name (messages name classes, "Cannot assign a TField to a TParam"), and
// the notify event every event of the framework is shaped after.
#pragma once

#include <functional>
#include <string>

namespace vortaq::db {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  virtual std::string ClassName() const { return "TObject"; }
};

// An event handler; empty means "not assigned".
using TNotifyEvent = std::function<void(TObject* sender)>;

}  // namespace vortaq::db
