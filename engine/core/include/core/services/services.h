// Encryption and compression: the one cipher interface and the one
// compressor interface of the engine object, through which encrypted tables,
// remote messages, copy streams, BLOB contents and the server's
// configuration file are enciphered and compressed.
//
// Cipher: CryptoInit makes a context block from a key (the engine passes the
// 16-byte MD5 digest of a password); EncryptBlock and DecryptBlock work on
// one 8-byte block in place; CryptoReset restarts the chain. Encrypt and
// Decrypt do whole buffers: only the whole 8-byte blocks from the start are
// touched, the last (size mod 8) bytes stay as they are, and every call
// starts from a fresh chain, also after a failure. Built in: Blowfish CBC
// with a zero IV, in a 4184-byte context. All cipher state lives in the
// context block, which one thread uses at a time.
//
// Compressor: Compress and Decompress give one complete zlib stream per
// call, in a block the caller frees with std::free. Any failure, also of a
// replacement callback, becomes engine error 15001 (compressing) or 15002
// (expanding), and leaves no output.
//
// Both are replaceable through the engine's callback slots. Uses the engine
// object, the library's Blowfish and zlib.
#pragma once

#include "core/engine/data_engine.h"
#include "core/services/zlib_codec.h"
