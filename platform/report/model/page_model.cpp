/*
 * Reads a finished page model back as data, without painting it: the text runs of a page, one run
 * by its exact text, or the whole model as plain text with one entry per item. Entries follow page
 * order, then item order, so the result also shows the order in which items were placed.
 */
#include "report/page_model.h"

#include <cstdio>
#include <sstream>

namespace vortaq::report {

namespace {

// Rounds to two decimals, so 12.346 gives 12.35 and smaller differences do not show in the dump.
std::string Mm(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

std::vector<TPageText> TPage::Texts() const {
  std::vector<TPageText> out;
  for (const TPageItem& item : Items) {
    if (const auto* t = std::get_if<TPageText>(&item)) out.push_back(*t);
  }
  return out;
}

// Matches a whole run, not a part of one. The pointer refers into Items and is valid only until
// Items changes.
const TPageText* TPage::FindText(const std::string& text) const {
  for (const TPageItem& item : Items) {
    if (const auto* t = std::get_if<TPageText>(&item); t != nullptr && t->Text == text) return t;
  }
  return nullptr;
}

// Page numbers start at 1; a page without items adds nothing. Pen widths and ascents are left out.
std::string TPageModel::Dump() const {
  std::ostringstream out;
  for (std::size_t p = 0; p < Pages.size(); ++p) {
    const std::string n = std::to_string(p + 1);
    for (const TPageItem& item : Pages[p].Items) {
      if (const auto* t = std::get_if<TPageText>(&item)) {
        out << n << " text " << Mm(t->Left) << ' ' << Mm(t->Top) << " w=" << Mm(t->Width)
            << " h=" << Mm(t->Height) << ' ' << t->Font.Name << ' ' << Mm(t->Font.Size)
            << (t->Font.Bold ? " b" : "") << (t->Font.Italic ? " i" : "") << " |" << t->Text
            << "|\n";
      } else if (const auto* l = std::get_if<TPageLine>(&item)) {
        out << n << " line " << Mm(l->X1) << ' ' << Mm(l->Y1) << ' ' << Mm(l->X2) << ' '
            << Mm(l->Y2) << '\n';
      } else if (const auto* r = std::get_if<TPageRect>(&item)) {
        out << n << " rect " << Mm(r->Left) << ' ' << Mm(r->Top) << " w=" << Mm(r->Width)
            << " h=" << Mm(r->Height) << '\n';
      } else if (const auto* i = std::get_if<TPageImage>(&item)) {
        out << n << " image " << Mm(i->Left) << ' ' << Mm(i->Top) << " w=" << Mm(i->Width)
            << " h=" << Mm(i->Height) << ' ' << i->Image.width() << 'x' << i->Image.height()
            << '\n';
      }
    }
  }
  return out.str();
}

}  // namespace vortaq::report
