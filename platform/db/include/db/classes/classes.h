// The framework's general classes: the root object and persistent objects,
// sets, exceptions and their messages, pointer lists and bit sets, string
// lists, streams, collections and components with their owner tree.
// Uses the engine library's code page (case of texts), its conversion
// error and the base layer's EAbort; nothing of values, fields or datasets.
#pragma once

#include "db/classes/collections.h"
#include "db/classes/component.h"
#include "db/classes/exceptions.h"
#include "db/classes/lists.h"
#include "db/classes/messages.h"
#include "db/classes/object.h"
#include "db/classes/persistent.h"
#include "db/classes/sets.h"
#include "db/classes/streams.h"
#include "db/classes/strings.h"
