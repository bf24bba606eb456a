/*
 * Formats through std::to_chars into a 400-character stack buffer, ample for the 324 or so
 * decimals of the tiniest doubles.
 */
#include "base/numbers.h"

#include <charconv>
#include <cmath>

namespace talwick {

std::string PlainNumber(double value) {
  if (!std::isfinite(value)) return "NA";
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

}  // namespace talwick
