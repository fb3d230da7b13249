/*
 * Finds a band's element by exact name; duplicates resolve to the first added.
 */
#include "report/band.h"

namespace vortaq::report {

TReportElement* TReportBand::Find(const std::string& name) const {
  for (const auto& e : elements_) {
    if (e->Name() == name) return e.get();
  }
  return nullptr;
}

}  // namespace vortaq::report
