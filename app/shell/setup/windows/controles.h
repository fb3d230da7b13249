// The setup windows' building blocks (controls are placed with
// ui::NewControl): labels in
// the windows' navy bold, the background shape, a heading, and the save of
// a dataset row inside one transaction (the row's edit cancelled when the
// transaction is rolled back, so the dataset is not left half-edited).
#pragma once

#include <functional>

#include "components/databases/vortaq_database.h"
#include "components/tables/vortaq_table.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell::setup {

ui::TLabel* Rotulo(ui::TForm* form, ui::TWinControl* pai, const std::string& texto, int left,
                   int top);
ui::TButton* Botao(ui::TForm* form, ui::TWinControl* pai, const char* nome,
                   const std::string& texto, int left, int top, int width);
// An edit with its label above it (none when rotulo is empty).
ui::TEdit* Edit(ui::TForm* form, ui::TWinControl* pai, const char* nome, const std::string& rotulo,
                int left, int top, int width, int tamanho,
                ui::TEditCharCase caixa = ui::ecUpperCase);
ui::TShape* Fundo(ui::TForm* form, int width, int height);
ui::TLabel* Titulo(ui::TForm* form, ui::TWinControl* pai, const std::string& texto, int top,
                   int width);
// Apostrophes are refused as well as the double quote the edits drop.
void SemAspas(ui::TEdit* e);

void grava_linha(components::TVORTAQDatabase& banco, components::TVORTAQTable& tabela,
                 const std::function<void()>& trabalho);

}  // namespace vortaq::shell::setup
