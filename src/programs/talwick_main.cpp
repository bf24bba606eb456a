// The talwick program: the simulation pipeline in the working folder.
#include "programs/pipeline.h"

using namespace talwick;

int main(int argc, char** argv) {
  return RunTalwick(argc, argv);
}
