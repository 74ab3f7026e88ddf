#include <cstdio>

#include "util/app_paths.h"

// The desktop shell grows here; until the windows exist, the program reports where
// it keeps its data and exits.
int main() {
  std::printf("Quor 0.4.2\ndata folder: %s\n", quor::util::app_data_dir().c_str());
  return 0;
}
