// Query plans: the readable account of how a statement ran, one entry per
// plan line, in the fixed layout of headings and word-wrapped lines that
// every plan shares. Uses the text routines of the engine library only.
#pragma once

#include "sql/plan/plan_text.h"
