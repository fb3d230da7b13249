// The data module: the sessions, databases, datasets and data sources every
// window of the application reads and writes through, and the start-up that
// connects them. Uses the database components, the shop's schema (for the
// declared fields' types) and the display rules.
#pragma once

#include "shell/module/dm.h"
