/*
 * Divides random() by its largest value, so draws include both 0 and 1.
 */
#include "driver/draws.h"

#include <cstdlib>

double UniformDraw() {
  return static_cast<double>(random()) / 2147483647.0;
}
