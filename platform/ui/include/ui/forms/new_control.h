// NewControl: how a window builds one of its controls in code — the
// control owned by the window (freed with it), named (so FindControl and
// the tests reach it), placed on its parent at the given bounds. Without a
// parent the window itself is the parent.
#pragma once

#include <string>

#include "ui/forms/form.h"

namespace vortaq::ui {

template <class T>
T* NewControl(TForm* owner, TWinControl* parent, const std::string& name, int left, int top,
              int width, int height) {
  auto* c = new T(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

template <class T>
T* NewControl(TForm* owner, const std::string& name, int left, int top, int width, int height) {
  return NewControl<T>(owner, owner, name, left, top, width, height);
}

}  // namespace vortaq::ui
