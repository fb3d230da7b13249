/*
 * Logs repair findings and bounds name lengths.
 */
#include "core/tables/header_repair.h"

namespace vortaq {

void THeaderRepairLog::Finding(std::string_view Message, std::string_view Ending) {
  // Set before the cursor check, so a finding counts even with no log to write to.
  FFound = true;
  if (FDataCursor == nullptr) return;
  std::string line(Message);
  if (Repairing()) line += Ending;
  if (line.size() > kMaxLogLineLength) line.resize(kMaxLogLineLength);
  FDataCursor->DoLog(line);
}

std::string ReportName(std::string_view Name) {
  return std::string(Name.substr(0, kMaxStoredNameLength));
}

}  // namespace vortaq
