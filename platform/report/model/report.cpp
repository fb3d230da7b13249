/*
 * Keeps the bands in the order they were added and searches them in that order, so a repeated name
 * gives the earliest band's element.
 */
#include "report/report.h"

namespace vortaq::report {

TReportBand* TReport::AddBand(TBandType type, double height) {
  bands_.push_back(std::make_unique<TReportBand>(type, height));
  return bands_.back().get();
}

TReportElement* TReport::FindElement(const std::string& name) const {
  for (const auto& band : bands_) {
    if (TReportElement* e = band->Find(name)) return e;
  }
  return nullptr;
}

}  // namespace vortaq::report
