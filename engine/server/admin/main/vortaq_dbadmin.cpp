#include "server/admin/admin_program.h"

int main(int argc, char** argv) {
  return vortaq::AdminProgramMain(argc, argv);
}
