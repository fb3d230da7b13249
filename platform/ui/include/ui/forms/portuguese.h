// The program speaks Brazilian Portuguese to the clerk: the locale is
// pt_BR, Qt's own windows (the file dialogs, the buttons of message boxes)
// take Qt's Brazilian translations and our own for the few texts those
// lack, and the English texts of the framework
// and of the engine that reach the error box get a Portuguese text.
//
// ClerkText keeps every text it does not know: the program's own messages
// are Portuguese already. An engine error reads as what it means to the
// clerk, followed by the engine's own text for support; a full disk says
// that nothing was saved, whatever temporary file the engine names.
#pragma once

#include <exception>
#include <string>

class QCoreApplication;

namespace vortaq::ui {

// Sets the default locale to pt_BR and installs Qt's pt_BR translations on
// app, then the texts they lack (ui/forms/qt_texts.h). False when the translations are not found: Qt's windows then stay
// in English, and the rest of the program is unaffected. The C library's
// numbers go back to the C locale ("." for decimals), whatever the session's
// locale: statements, files and reports are written with printf.
bool UsePortuguese(QCoreApplication& app);

// The text the error box shows for error.
std::string ClerkText(const std::exception& error);

}  // namespace vortaq::ui
