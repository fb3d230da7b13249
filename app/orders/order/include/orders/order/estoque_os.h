// Where an order's material lines move stock: the shop's rule, shared with
// the main window's order delete and budget toggle, is in
// shell/workflow/kit_stock.h; the order's controllers name it from here.
#pragma once

#include "shell/workflow/kit_stock.h"

namespace vortaq::orders {

using shell::movimento_da_os;
using shell::movimento_linha;
using shell::ParteKit;
using shell::partes_do_produto;

}  // namespace vortaq::orders
