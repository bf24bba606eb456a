// The talwick program: the simulation pipeline in the working folder.
#include "driver/pipeline.h"

int main(int argc, char** argv) {
  return RunTalwick(argc, argv);
}
