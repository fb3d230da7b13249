// The engine object's cipher and compressor: the slot's callback when one
// is set, the built-in Blowfish CBC and zlib otherwise.
#include <cstdlib>
#include <new>

#include "core/services/services.h"
#include "library/digest/blowfish.h"

namespace vortaq {

// --- Cipher ------------------------------------------------------------------

void TDataEngine::CryptoInit(const void* Key, std::uint32_t KeyLen, void*& OutData,
                             std::uint32_t& OutDataBytes) {
  // A callback takes over the whole job, outputs included: nothing is cleared or allocated for it
  // here.
  if (FCryptoInitCallback != nullptr) {
    FCryptoInitCallback(FCryptoInitClientData, Key, KeyLen, OutData, OutDataBytes);
    return;
  }
  OutData = nullptr;
  OutDataBytes = 0;
  // The block comes from calloc, so it has to be released with free, not delete.
  void* block = std::calloc(1, sizeof(TBlowfishContext));
  if (block == nullptr) throw std::bad_alloc();
  BlowfishInit(*static_cast<TBlowfishContext*>(block), Key, KeyLen);
  OutData = block;
  OutDataBytes = sizeof(TBlowfishContext);
}

// Works in place on 8 bytes. Each cipher callback is tested on its own, so without this one Data
// is taken as the TBlowfishContext made by the built-in CryptoInit; a context from a foreign
// CryptoInit callback needs the other callbacks set too.
void TDataEngine::EncryptBlock(void* Data, void* BlockBuffer) {
  if (FEncryptBlockCallback != nullptr) {
    FEncryptBlockCallback(FEncryptBlockClientData, Data, BlockBuffer);
  } else {
    BlowfishEncryptCBC(*static_cast<TBlowfishContext*>(Data), BlockBuffer, BlockBuffer);
  }
}

void TDataEngine::DecryptBlock(void* Data, void* BlockBuffer) {
  if (FDecryptBlockCallback != nullptr) {
    FDecryptBlockCallback(FDecryptBlockClientData, Data, BlockBuffer);
  } else {
    BlowfishDecryptCBC(*static_cast<TBlowfishContext*>(Data), BlockBuffer, BlockBuffer);
  }
}

void TDataEngine::CryptoReset(void* Data) {
  if (FCryptoResetCallback != nullptr) {
    FCryptoResetCallback(FCryptoResetClientData, Data);
  } else {
    BlowfishResetCBC(*static_cast<TBlowfishContext*>(Data));
  }
}

void TDataEngine::Encrypt(void* Data, void* Buffer, std::int32_t BufferSize) {
  // Only whole blocks are ciphered: a BufferSize of 20 gives 2 blocks, and bytes 16 to 19 stay as
  // they were. Zero or a negative size gives none, but the reset still runs.
  const std::int32_t blocks = BufferSize > 0 ? BufferSize / 8 : 0;
  auto* bytes = static_cast<std::uint8_t*>(Buffer);
  try {
    for (std::int32_t i = 0; i < blocks; ++i) EncryptBlock(Data, bytes + 8 * std::size_t(i));
  } catch (...) {
    // The CBC chain carries over from block to block in Data, so it is reset on failure too;
    // otherwise the next buffer would start from the middle of this one's chain.
    CryptoReset(Data);
    throw;
  }
  CryptoReset(Data);
}

void TDataEngine::Decrypt(void* Data, void* Buffer, std::int32_t BufferSize) {
  const std::int32_t blocks = BufferSize > 0 ? BufferSize / 8 : 0;
  auto* bytes = static_cast<std::uint8_t*>(Buffer);
  try {
    // Blocks go in the order Encrypt took them, since each depends on the ciphertext before it.
    for (std::int32_t i = 0; i < blocks; ++i) DecryptBlock(Data, bytes + 8 * std::size_t(i));
  } catch (...) {
    CryptoReset(Data);
    throw;
  }
  CryptoReset(Data);
}

// --- Compressor --------------------------------------------------------------

void TDataEngine::Compress(const void* InBuffer, std::uint32_t InBytes, std::uint8_t Level,
                           void*& OutBuffer, std::uint32_t& OutBytes) {
  OutBuffer = nullptr;
  OutBytes = 0;
  bool ok = false;
  try {
    if (FCompressCallback != nullptr) {
      FCompressCallback(FCompressClientData, InBuffer, InBytes, Level, OutBuffer, OutBytes);
      // The callback returns no result: coming back without an exception counts as success.
      ok = true;
    } else {
      ok = ZlibCompress(InBuffer, InBytes, Level, OutBuffer, OutBytes);
    }
  } catch (...) {
    // Whatever was thrown ends as the one VORTAQ_COMPRESS error below.
    ok = false;
  }
  if (!ok) {
    OutBuffer = nullptr;
    OutBytes = 0;
    RaiseError(VORTAQ_COMPRESS);
  }
}

void TDataEngine::Decompress(const void* InBuffer, std::uint32_t InBytes, void*& OutBuffer,
                             std::uint32_t& OutBytes, std::uint32_t MaxOutBytes) {
  OutBuffer = nullptr;
  OutBytes = 0;
  bool ok = false;
  bool overlong = false;
  try {
    if (FDecompressCallback != nullptr) {
      FDecompressCallback(FDecompressClientData, InBuffer, InBytes, OutBuffer, OutBytes);
      // The hook's signature is the host's: its output is checked here.
      overlong = OutBytes > MaxOutBytes;
      // With MaxOutBytes 1000, an output of 1000 bytes passes and 1001 is refused.
      ok = !overlong;
    } else {
      // The built-in codec gets the bound itself and stops while expanding.
      ok = ZlibDecompress(InBuffer, InBytes, OutBuffer, OutBytes, MaxOutBytes);
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    // Only a callback that returned normally can set overlong, so its block must come from malloc
    // or its kin.
    if (overlong) std::free(OutBuffer);
    OutBuffer = nullptr;
    OutBytes = 0;
    RaiseError(VORTAQ_UNCOMPRESS);
  }
}

}  // namespace vortaq
