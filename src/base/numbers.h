// Numbers in the tables users read: a number in plain decimal form with the
// fewest digits that read back to the same double ("0.5",
// "10.200000000000001", "0.000001"); "NA" when it is not finite.
#pragma once

#include <string>

namespace talwick {

std::string PlainNumber(double value);

}  // namespace talwick
