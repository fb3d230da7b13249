// Where the settlement's text printouts go: the file or device named by
// the workstation's OS_Nome_Impressora_80mm, as a printer of the shop's
// counter is set up on this system.
//
//   empty name               the file "os.txt" of the working directory;
//   a name holding "/"       that path: a file is created or replaced, a
//                            device (such as /dev/usb/lp0) written as it is;
//   a print queue's name     one raw job of the same bytes;
//   anything else            a file of that name in the working directory.
//
// The bytes are those of the raw job of the other copies: each line and CR
// LF, in the Windows code page. A destination that cannot be written raises
// shell::EInOutError, which the caller shows; whatever was posted before
// stays posted.
#pragma once

#include <string>
#include <vector>

#include "print/raw_printer.h"

namespace vortaq::orders {

// Writes bytes to the destination of the setting nome (see above); options
// name the print scheduler to ask.
void grava_texto_destino(const std::string& nome, const std::string& bytes,
                         const print::RawPrintOptions& options = {});

}  // namespace vortaq::orders
