#include "server/host/server_program.h"

int main(int argc, char** argv) {
  return vortaq::ServerProgramMain(argc, argv);
}
