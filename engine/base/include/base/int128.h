// 128-bit integers for exact currency and BCD arithmetic (a GCC extension).
#pragma once

namespace vortaq {
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;
}  // namespace vortaq
