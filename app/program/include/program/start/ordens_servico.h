// The program ordens-servico as its executable runs it: the command line,
// the workstation pointed at a server when asked, the folder taken, then
// the start-up of programa.h and the message loop. The executable is this
// alone; a test that must run the program as a clerk meets it (a
// workstation process of its own) runs the same start with a script.
//
//   ordens-servico [--pasta <folder>] [--senhas sim|nao] [--picture <file.png>]
//                  [--servidor <address>[:<port>] [--banco <name>] [--usuario <name>]
//                   [--senha-criptografia-arquivo <file>] [--criptografia sim|nao]]
//   ordens-servico --help
//
// The data folder is pasta_do_programa() unless --pasta names one; it
// becomes the working folder; on the first start the demo shop is made
// there. The exit code is 1 when the start ended the program (the shop
// out of reach, the log-in refused), 2 for a bad command line.
//
// The folder serves one program at a time: a second start on it is
// refused with a message (program/start/pasta_ocupada.h).
//
// --senhas turns the workstation's password policy on or off before the
// start; --picture saves a picture of the main window to the file once the
// order list is shown, and ends the program: nobody answers its windows,
// which are written to stderr (a shop that asks for a log-in ends it at
// once, with 1). --servidor points the workstation at a database server
// (the first row of "path") before the start, with the database (tn61-k
// unless given) and the user to log in as; the user's password comes from
// ORDENS_SERVICO_SENHA_BANCO, never from the command line. A server with an
// encryption password of its own needs it too: the first line of the file
// --senha-criptografia-arquivo names, else ORDENS_SERVICO_SENHA_CRIPTOGRAFIA.
// --criptografia sim enciphers the whole connection (as a server that
// serves enciphered connections only requires); it is on by default when
// an encryption password is given. The passwords are kept in the
// workstation's secrets file, never in "path" (shell/settings/servidor_banco.h).
// The file service is looked for on the server's machine, and the shop's
// data folder ("dados") becomes the database's name, which the file service
// there reads as that database's folder.
//
// ORDENS_SERVICO_PORTA_ARQUIVOS names the file service's port when it is
// not 12003 (its fileservice.ini moved it; the tests run their own service
// on a free port); it is read at every start and listed by --help.
#pragma once

#include <functional>

namespace vortaq::shell {

class Programa;

// What a run does in place of a clerk once the first activation has shown
// the order list (the main window active, the list open); its result is
// the program's exit code, and the program then ends. Until it runs,
// nobody answers a window, as in a picture run.
using AoMostrarLista = std::function<int(Programa& programa)>;

// The program's main: argc and argv as the executable got them. With
// ao_mostrar the run ends through it (a --picture on the command line is
// then refused as a bad argument).
int ordens_servico(int argc, char** argv, const AoMostrarLista& ao_mostrar = {});

}  // namespace vortaq::shell
