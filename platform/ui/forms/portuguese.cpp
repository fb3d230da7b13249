// Qt's Brazilian translations and the clerk's texts of the framework's and
// the engine's errors (see portuguese.h).
#include "ui/forms/portuguese.h"

#include <clocale>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "library/os/errors.h"
#include "ui/forms/qt_texts.h"

namespace vortaq::ui {

namespace portuguese {

// The framework's English texts a clerk can meet, "%s" standing for the
// names and values the message carries, with their Portuguese texts.
struct Traducao {
  std::string_view ingles;
  std::string_view portugues;
};

constexpr Traducao kTraducoes[] = {
    {"'%s' is not a valid date", "'%s' não é uma data válida"},
    {"'%s' is not a valid time", "'%s' não é uma hora válida"},
    {"'%s' is not a valid date and time", "'%s' não é uma data e hora válida"},
    {"'%s' is not a valid boolean", "'%s' não é um valor válido (Sim ou Não)"},
    {"'%s' is not a valid integer value", "'%s' não é um número inteiro válido"},
    {"'%s' is not a valid floating point value", "'%s' não é um número válido"},
    {"'%s' is not a valid boolean value for field '%s'",
     "'%s' não é um valor válido para o campo '%s'"},
    {"Invalid date and time value", "Data e hora inválidas"},
    {"Invalid floating point operation", "Operação de cálculo inválida"},
    {"Floating point overflow", "Valor grande demais para o cálculo"},
    {"Floating point division by zero", "Divisão por zero"},
    {"There is no default printer currently selected",
     "Não há impressora padrão neste computador."},
    {"Field '%s' must have a value", "O campo '%s' precisa ser preenchido"},
    {"Field '%s' cannot be modified", "O campo '%s' não pode ser alterado"},
    {"Record not found or changed by another user",
     "O registro não foi encontrado ou foi alterado em outra estação"},
    {"Record not found", "Registro não encontrado"},
    {"Key violation", "Já existe um registro com esta mesma chave"},
    {"Cannot modify a read-only dataset", "Estes dados não podem ser alterados"},
    {"Dataset not in edit or insert mode", "Os dados não estão em edição"},
    {"Cannot open file \"%s\". %s", "Não foi possível abrir o arquivo \"%s\". %s"},
    {"Cannot create file \"%s\". %s", "Não foi possível criar o arquivo \"%s\". %s"},
    // The run-time library's input-output errors, by their codes.
    {"I/O error 2", "Erro de entrada e saída: arquivo não encontrado"},
    {"I/O error 3", "Erro de entrada e saída: pasta não encontrada"},
    {"I/O error 5", "Erro de entrada e saída: permissão negada"},
    {"I/O error 80", "Erro de entrada e saída: o arquivo já existe"},
    {"I/O error 101", "Erro de entrada e saída: não há espaço no disco"},
    {"I/O error %s", "Erro de entrada e saída %s"},
};

// Whether text matches pattern, each "%s" taking any run of characters (the
// shortest that lets the rest match); the runs go to valores.
bool Casa(std::string_view pattern, std::string_view text, std::vector<std::string>& valores) {
  const std::size_t marca = pattern.find("%s");
  if (marca == std::string_view::npos) return pattern == text;
  if (text.substr(0, marca) != pattern.substr(0, marca)) return false;
  const std::string_view resto = pattern.substr(marca + 2);
  for (std::size_t fim = marca; fim <= text.size(); ++fim) {
    valores.emplace_back(text.substr(marca, fim - marca));
    if (Casa(resto, text.substr(fim), valores)) return true;
    valores.pop_back();
  }
  return false;
}

std::string Preenche(std::string_view formato, const std::vector<std::string>& valores) {
  std::string texto;
  std::size_t proximo = 0;
  for (std::size_t i = 0; i < formato.size(); ++i) {
    if (formato.substr(i, 2) == "%s") {
      if (proximo < valores.size()) texto += valores[proximo++];
      ++i;
    } else {
      texto += formato[i];
    }
  }
  return texto;
}

std::string TextoDoFramework(const std::string& texto) {
  for (const Traducao& t : kTraducoes) {
    std::vector<std::string> valores;
    if (Casa(t.ingles, texto, valores)) return Preenche(t.portugues, valores);
  }
  return texto;
}

bool DiscoCheio(const EVORTAQEngineError& e) {
  return static_cast<std::uint32_t>(e.OSErrorNumber()) == kOSErrorDiskFull ||
         (!e.ErrorMessage().empty() && e.ErrorMessage() == OSErrorCondition(kOSErrorDiskFull));
}

// What an engine failure means to the clerk.
std::string TextoDoBanco(const EVORTAQEngineError& e) {
  if (DiscoCheio(e)) {
    return "O disco está cheio: nada foi salvo. Libere espaço no disco e tente de novo.";
  }
  const std::uint16_t c = e.ErrorCode();
  if ((c >= VORTAQ_LOCKREADLOCK && c <= VORTAQ_TRANSUNLOCK) || c == VORTAQ_LOCKED ||
      c == VORTAQ_RECLOCKFAILED) {
    return "Outra estação está usando estes dados: nada foi salvo. Tente de novo em instantes.";
  }
  if (c == VORTAQ_NEEDEXCLACCESS) {
    return "Esta operação precisa que o programa esteja fechado nas outras estações.";
  }
  if (c == VORTAQ_KEYORRECDELETED || c == VORTAQ_RECNOTFOUND) {
    return "O registro foi alterado ou excluído em outra estação.";
  }
  if (c == VORTAQ_KEYVIOL) return "Já existe um registro com esta mesma chave: nada foi salvo.";
  if (c == VORTAQ_REQDERR) return "Um campo obrigatório não foi preenchido: nada foi salvo.";
  if (c == VORTAQ_MINVALERR || c == VORTAQ_MAXVALERR) {
    return "Um valor está fora dos limites permitidos: nada foi salvo.";
  }
  if (c == VORTAQ_WRITEERR) return "Não foi possível gravar no disco: nada foi salvo.";
  if (c == VORTAQ_READERR || (c >= VORTAQ_HEADERCORRUPT && c <= VORTAQ_INDEXCORRUPT)) {
    return "Os arquivos de dados não puderam ser lidos. Chame o suporte.";
  }
  if (c == VORTAQ_TABLEFULL || c == VORTAQ_DATABASEFULL) {
    return "Os arquivos de dados chegaram ao seu limite: nada foi salvo. Chame o suporte.";
  }
  // A folder refused for temporary tables names the folder and says why.
  const std::string& nome = e.TableName();
  if (c == VORTAQ_OSEACCES && !e.ErrorMessage().empty() && !nome.empty() &&
      (nome.back() == '\\' || nome.back() == '/')) {
    std::string pasta = nome;
    for (char& letra : pasta) letra = letra == '\\' ? '/' : letra;
    return "A pasta de arquivos temporários " + pasta +
           " não pode ser usada com segurança: nada foi feito. Chame o suporte.";
  }
  if (c == VORTAQ_OSEACCES || c == VORTAQ_NOTSUFFTABLERIGHTS) {
    return "Sem permissão para usar os arquivos de dados. Chame o suporte.";
  }
  if (c == VORTAQ_OSENOENT) return "Um arquivo de dados não foi encontrado. Chame o suporte.";
  if (c == VORTAQ_REMOTECOMMLOST) return "A conexão com o servidor de dados caiu.";
  if (c == VORTAQ_REMOTEWORKLOST) {
    // Once for the new log-in; then by each table that could not be
    // opened again.
    if (e.TableName().empty()) {
      return "O servidor de dados foi reiniciado e a estação entrou de novo: o que não tinha sido "
             "salvo se perdeu. Confira os dados e repita a última operação.";
    }
    return "A tabela \"" + e.TableName() + "\" não pôde ser reaberta depois que o servidor de dados foi "
           "reiniciado. Feche a janela e abra de novo.";
  }
  if (c >= VORTAQ_REMOTEUNKNOWN && c <= VORTAQ_REMOTEADDRESSBLOCK) {
    return "Não foi possível falar com o servidor de dados.";
  }
  if (c >= VORTAQ_REMOTEINVLOGIN && c <= VORTAQ_REMOTEINVUSER) {
    return "O servidor de dados recusou o usuário ou a senha.";
  }
  return "O banco de dados não pôde fazer esta operação.";
}

}  // namespace portuguese

bool UsePortuguese(QCoreApplication& app) {
  // Qt took the C library's locale from the environment; under a pt_BR
  // session printf would write "1,5" into statements and strtod stop at the
  // comma. The clerk's numbers are formatted by the program's own routines.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  // Parented to the application: it lives as long as the translations are
  // in use.
  auto* qt = new QTranslator(&app);
  if (!qt->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    return false;
  }
  if (!QCoreApplication::installTranslator(qt)) return false;
  // After Qt's, so that it is asked first for the texts Qt's lacks.
  return QCoreApplication::installTranslator(new TextosQt(&app));
}

std::string ClerkText(const std::exception& error) {
  if (const auto* banco = dynamic_cast<const EVORTAQEngineError*>(&error)) {
    return portuguese::TextoDoBanco(*banco) + "\n\nPara o suporte: " + banco->what();
  }
  return portuguese::TextoDoFramework(error.what());
}

}  // namespace vortaq::ui
