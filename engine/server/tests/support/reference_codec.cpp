#include "support/reference_codec.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/temp_folder.h"

namespace vortaq::testing {

bool ReferenceAvailable() {
  static const bool available = std::system("python3 -c 'import zlib, hashlib' >/dev/null 2>&1") == 0;
  return available;
}

std::vector<std::string> RunReference(const std::string& Mode, const std::vector<std::string>& Lines) {
  TempFolder folder;
  const std::string in = folder.System("in.txt");
  const std::string out = folder.System("out.txt");
  {
    std::ofstream f(in, std::ios::binary);
    for (const auto& line : Lines) f << line << '\n';
  }
  const std::string command = std::string("python3 ") + REFERENCE_DIR + "/vortaq_wire.py " + Mode + " <" +
                              in + " >" + out;
  std::vector<std::string> answers;
  if (std::system(command.c_str()) != 0) return answers;
  std::ifstream f(out, std::ios::binary);
  for (std::string line; std::getline(f, line);) answers.push_back(line);
  return answers;
}

std::vector<std::string> RunReferenceScript(const std::string& Script, const std::vector<std::string>& Arguments) {
  TempFolder folder;
  const std::string out = folder.System("out.txt");
  std::string command = std::string("python3 ") + REFERENCE_DIR + "/" + Script;
  for (const auto& a : Arguments) command += " '" + a + "'";
  command += " >" + out;
  std::vector<std::string> lines;
  if (std::system(command.c_str()) != 0) return lines;
  std::ifstream f(out, std::ios::binary);
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

std::string ToHex(const std::uint8_t* Data, std::size_t Count) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(Count * 2);
  for (std::size_t i = 0; i < Count; ++i) {
    s += digits[Data[i] >> 4];
    s += digits[Data[i] & 15];
  }
  return s;
}

TBytes FromHex(const std::string& Text) {
  TBytes b;
  for (std::size_t i = 0; i + 1 < Text.size(); i += 2) {
    b.push_back(static_cast<std::uint8_t>(std::stoi(Text.substr(i, 2), nullptr, 16)));
  }
  return b;
}

std::vector<std::string> SplitFields(const std::string& Line, char Separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream s(Line);
  while (std::getline(s, field, Separator)) fields.push_back(field);
  if (!Line.empty() && Line.back() == Separator) fields.emplace_back();
  return fields;
}

std::string ItemsText(const std::vector<TBytes>& Items) {
  if (Items.empty()) return "-";
  std::string s;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (i > 0) s += ',';
    s += ToHex(Items[i]);
  }
  return s;
}

std::vector<TBytes> ItemsOf(const std::string& Text) {
  std::vector<TBytes> items;
  if (Text == "-") return items;
  for (const auto& f : SplitFields(Text, ',')) items.push_back(FromHex(f));
  return items;
}

}  // namespace vortaq::testing
