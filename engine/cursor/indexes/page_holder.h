// Gives a page fetched from the table's cache back exactly once, on every
// path, exceptions included.
#pragma once

#include <utility>

#include "core/tables/data_table.h"
#include "core/tables/index_page.h"

namespace vortaq {

class TIndexPageHolder {
 public:
  TIndexPageHolder(TDataTable& Table, TPage* Page = nullptr) : FTable(&Table), FPage(Page) {}
  ~TIndexPageHolder() { Reset(); }
  TIndexPageHolder(const TIndexPageHolder&) = delete;
  TIndexPageHolder& operator=(const TIndexPageHolder&) = delete;

  TPage* operator->() const { return FPage; }
  TPage& operator*() const { return *FPage; }
  TPage* Get() const { return FPage; }
  explicit operator bool() const { return FPage != nullptr; }
  void Reset(TPage* Page = nullptr) {
    if (FPage != nullptr) FTable->PutPage(FPage);
    FPage = Page;
  }
  // Hands the page over without releasing it.
  TPage* Release() { return std::exchange(FPage, nullptr); }

 private:
  TDataTable* FTable;
  TPage* FPage;
};

}  // namespace vortaq
