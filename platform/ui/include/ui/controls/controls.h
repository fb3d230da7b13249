// The controls of the program's windows: label, edit, masked edit (with the
// conversion of edit masks to Qt's), memo, buttons, check box, radio
// group, combo box, list box, panel, group box, page control, shape,
// image, timer and popup menu. Uses the forms concern and Qt Widgets; no
// datasets (the data-aware controls are in data/).
#pragma once

#include "ui/controls/containers.h"
#include "ui/controls/graphic.h"
#include "ui/controls/heading.h"
#include "ui/controls/lists.h"
#include "ui/controls/mask.h"
#include "ui/controls/mask_edit.h"
#include "ui/controls/menus.h"
#include "ui/controls/standard.h"
#include "ui/controls/timer.h"
