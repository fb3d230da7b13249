// The demo shop, seeded and deterministic, and the canonical dump of a
// shop's rows (demo_shop.h). On schema/ and the shell's document rules.
#pragma once

#include "shop/demo/demo_shop.h"
