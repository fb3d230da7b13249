// ordens-servico: the program (its command line and start are
// program/start/ordens_servico.h).
#include "program/start/ordens_servico.h"

int main(int argc, char** argv) { return vortaq::shell::ordens_servico(argc, argv); }
