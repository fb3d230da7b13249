// The program's message windows (the alert windows, the notice window, the
// birthday window) with exibe_mensagem and confirma_alerta, and the file
// dialogs behind a replaceable runner. Uses forms, controls and, for the
// birthday window's customer, the dataset framework.
#pragma once

#include "ui/dialogs/alerts.h"
#include "ui/dialogs/birthday.h"
#include "ui/dialogs/file_dialogs.h"
