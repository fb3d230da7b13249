// The entry point of the server wire fuzzer: one input, a sequence of
// frames, sent to a running database server over loopback. The libFuzzer
// target (server_wire_fuzzer.cpp, built with VORTAQ_FUZZ and clang) and the
// server's test (tests/fuzz), which runs the real program as a child, both
// call it.
//
// The input is a sequence of records:
//   byte 0     control: bit 0 opens a fresh connection before the frame
//              (the first record always does), bit 1 waits for the
//              server's reply after it, bit 2 puts the last directory
//              handle the server gave, on any connection of the input,
//              into the frame's first item;
//   bytes 1-3  the frame's length (24-bit, little-endian);
//   then       the frame's bytes, sent as they are.
// A record cut short by the end of the input sends what it has. The
// handle is taken from a plain reply of code 0 whose items are an int32
// and a boolean (the answer to opening a directory), and put into a plain
// frame whose first item is 4 bytes long.
//
// Property: however the frames lie, the server keeps accepting
// connections. Returns the empty text, or what broke. The server's own
// memory and its answers to a real client are left to the caller, which
// checks them between batches of inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vortaq {

// The port on 127.0.0.1 the inputs go to.
void SetWireFuzzPort(std::uint16_t Port);

// How long a record flagged to wait for its reply waits (250 ms unless
// set); a loaded machine answers the seeds' own requests late.
void SetWireFuzzReplyMillis(int Millis);

std::string FuzzServerWire(const std::uint8_t* Data, std::size_t Size);

}  // namespace vortaq
