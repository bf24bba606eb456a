#include "base/draws.h"

#include <cstdlib>

namespace talwick {

double UniformDraw() {
  return static_cast<double>(random()) / 2147483647.0;
}

}  // namespace talwick
