// TReportBand: a horizontal strip of a report, as wide as the printable
// area, holding elements. Its type says when it prints (see report.h); a
// sub-detail band prints once per record of its dataset.
//
// BeforePrint, when assigned, runs before every instance of the band
// (every page for a page header, every record for a sub-detail): it may
// change the band's height, enable or hide elements, set their texts, or
// clear printBand to leave this instance out. What it changes stays for
// the instances that follow.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "report/elements.h"

namespace vortaq::db {
class TDataSet;
}

namespace vortaq::report {

enum class TBandType { PageHeader, Title, Detail, SubDetail, Summary };

class TReportBand;
using TBandBeforePrintEvent = std::function<void(TReportBand& band, bool& printBand)>;

class TReportBand {
 public:
  TReportBand(TBandType type, double height) : type_(type), Height(height) {}
  TReportBand(const TReportBand&) = delete;
  TReportBand& operator=(const TReportBand&) = delete;

  TBandType BandType() const { return type_; }

  // A new element owned by the band, printed after those added before it.
  template <class T>
  T* Add(std::string name) {
    auto element = std::make_unique<T>(std::move(name));
    T* raw = element.get();
    elements_.push_back(std::move(element));
    return raw;
  }
  // The element named name (case counting), or nullptr.
  TReportElement* Find(const std::string& name) const;
  const std::vector<std::unique_ptr<TReportElement>>& Elements() const { return elements_; }

 private:
  TBandType type_;
  std::vector<std::unique_ptr<TReportElement>> elements_;

 public:
  double Height;  // mm
  bool Enabled = true;
  db::TDataSet* DataSet = nullptr;  // the records of a sub-detail band
  // Lines along the band's top and bottom edges.
  bool FrameTop = false;
  bool FrameBottom = false;
  double FramePenWidth = 0.25;
  TBandBeforePrintEvent BeforePrint;
};

}  // namespace vortaq::report
