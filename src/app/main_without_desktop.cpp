// The program of a build without the desktop (configured with -DQUOR_BUILD_DESKTOP=OFF,
// as the fuzz preset is): such a build has no windows to show, so `quor` says so and
// ends with a failure instead of starting half a program.
#include <cstdio>

int main() {
  std::fputs("Quor cannot run: this build has no desktop (it was configured with -DQUOR_BUILD_DESKTOP=OFF); "
             "build it with the desktop to use Quor.\n",
             stderr);
  return 1;
}
