// The window layer of the program on Qt 6 Widgets: the application object
// (error guard, boxes, beeps, modal runner, the activation rule), windows
// (TForm) with their named controls (TControl), keys and the key pipeline,
// colours and fonts. Uses Qt Widgets and the dataset framework's classes
// (components, exceptions, sets); nothing of the other concerns of this
// layer, which build on it.
#pragma once

#include "ui/forms/application.h"
#include "ui/forms/control.h"
#include "ui/forms/form.h"
#include "ui/forms/graphics.h"
#include "ui/forms/keys.h"
#include "ui/forms/new_control.h"
#include "ui/forms/scripted_runner.h"
