// What the payments, check-list, documents and revisions pages of the order
// window reach outside the data module, as small interfaces: the program
// gives the real ones (orders/windows/portas_paginas.h), tests give
// recording doubles.
//   HostInfo          this computer's name and local address, written
//                     into the cash rows of an advance;
//   ArquivosOs        the peer file service: the documents' files lie in
//                     the subfolder "os" of the shop's data folder;
//   DesktopOs         the desktop's "open" of a file with the program
//                     registered for its type;
//   CameraOs          the camera window, shown modally; it leaves its
//                     picture as "foto.jpg" in the working folder;
//   DialogoArquivoOs  the file-open dialog;
//   ChecklistOs       the print of the order's check-list;
//   RevisoesOs        the revision window over the order's customer.
#pragma once

#include <string>

namespace vortaq::orders {

class HostInfo {
 public:
  virtual ~HostInfo() = default;
  // At most 15 characters, as the shop's other programs name the machine.
  virtual std::string nome_do_computador() const = 0;
  // The first IPv4 address that is not a loopback one, "a.b.c.d" ("" none).
  virtual std::string ip_local() const = 0;
};

class ArquivosOs {
 public:
  virtual ~ArquivosOs() = default;
  // The shop's data folder as the file service names it.
  virtual std::string pasta_dados() const = 0;
  // Sends the file origem to pasta under the name arquivo; false when it
  // did not arrive (nobody is told).
  virtual bool envia(const std::string& pasta, const std::string& arquivo,
                     const std::string& origem) = 0;
  // Fetches pasta/arquivo into the temp folder under its own name and gives
  // that copy's path, or "" when no copy arrived.
  virtual std::string recebe(const std::string& pasta, const std::string& arquivo) = 0;
};

class DesktopOs {
 public:
  virtual ~DesktopOs() = default;
  // Opens the file with the desktop's program for it; false when this
  // computer has none (or it would not start).
  virtual bool abre(const std::string& caminho) = 0;
};

class CameraOs {
 public:
  virtual ~CameraOs() = default;
  virtual void captura() = 0;
};

class DialogoArquivoOs {
 public:
  virtual ~DialogoArquivoOs() = default;
  // The chosen file's whole path, "" when none was chosen.
  virtual std::string escolhe() = 0;
};

class ChecklistOs {
 public:
  virtual ~ChecklistOs() = default;
  // The check-list of the current order of qros, previewed or printed as
  // the workstation's settings say.
  virtual void imprime() = 0;
};

class RevisoesOs {
 public:
  virtual ~RevisoesOs() = default;
  // The revision window, modally, in its opening mode (0 "Novo", 4 "Novo
  // Completo").
  virtual void abre(int modo) = 0;
};

}  // namespace vortaq::orders
