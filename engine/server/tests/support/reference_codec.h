// The independent codec of tests/reference, run as a child process: one
// case a line in, one answer a line out (the line format is described in
// vortaq_wire.py). Tests that need it skip when python3 is missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vortaq::testing {

using TBytes = std::vector<std::uint8_t>;

bool ReferenceAvailable();
// Runs the reference in Mode ("encode", "decode") over Lines; the answers,
// one per line.
std::vector<std::string> RunReference(const std::string& Mode, const std::vector<std::string>& Lines);

// Runs tests/reference/Script with Arguments (each quoted); its output
// lines, or nothing when it failed.
std::vector<std::string> RunReferenceScript(const std::string& Script, const std::vector<std::string>& Arguments);

std::string ToHex(const std::uint8_t* Data, std::size_t Count);
inline std::string ToHex(const TBytes& Data) { return ToHex(Data.data(), Data.size()); }
TBytes FromHex(const std::string& Text);
// Fields of a tab-separated line.
std::vector<std::string> SplitFields(const std::string& Line, char Separator = '\t');
// Items as the reference writes them: hex joined by commas, "-" for none.
std::string ItemsText(const std::vector<TBytes>& Items);
std::vector<TBytes> ItemsOf(const std::string& Text);

}  // namespace vortaq::testing
