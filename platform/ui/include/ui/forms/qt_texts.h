// The few texts of Qt's own dialogs that Debian's Brazilian translation of
// Qt lacks (the file dialog's "Folder" in its type column, whose context
// moved in Qt 6 and was never translated there). A translator of our own,
// installed after Qt's: Qt asks the last installed first, so these texts
// come from here and every other text falls through to Qt's translation.
#pragma once

#include <QTranslator>

namespace vortaq::ui {

class TextosQt final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // The Portuguese text of source in context (whatever the disambiguation
  // or the count), or an empty text when this table lacks it.
  QString translate(const char* context, const char* source, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

}  // namespace vortaq::ui
