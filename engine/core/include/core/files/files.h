// The engine's files: the shared file objects of disk and in-memory files,
// the file registry that creates and shares them, the copy streams in which
// whole files are copied, and the engine file that the rest of the engine
// works with.
//
// Layers, from the top: TEngineFile raises engine errors; the registry and
// the file objects report failure by negated engine codes and never raise
// (the copies excepted, which raise the compression errors); below them is
// the operating-system layer. Uses the base vocabulary, the library's
// operating-system layer, texts and digests, and the engine object for
// compression and raising; nothing above.
#pragma once

#include "core/files/base_file.h"
#include "core/files/copy_stream.h"
#include "core/files/engine_file.h"
#include "core/files/file_registry.h"
#include "core/files/memory_file.h"
#include "core/files/physical_file.h"
