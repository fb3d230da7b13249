// One QApplication for the test program (offscreen unless the environment
// says otherwise), made on first use and freed after the last test.
#pragma once

namespace vortaq::shell::testing {

void GaranteAplicacao();

}  // namespace vortaq::shell::testing
