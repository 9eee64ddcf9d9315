/*
 * Runs the launcher, and always exits 0 whatever it returned.
 */
#include "launcher/portak4.h"

int main(int argc, char** argv) {
  portaqx::RunNormalPortaK4(argc, argv);
  return 0;
}
