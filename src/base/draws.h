// Uniform draws from the one random-number generator of the run (the C
// library's random(), seeded once by the driver with the control file's seed).
#pragma once

namespace talwick {

// The next value of random() divided by 2147483647.0: a draw in [0, 1], both
// ends included.
double UniformDraw();

}  // namespace talwick
