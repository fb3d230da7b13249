// Digests and ciphers: MD5 digests and Blowfish in CBC mode.
// Self-contained: uses only the C++ standard library.
#pragma once

#include "library/digest/blowfish.h"
#include "library/digest/md5.h"
