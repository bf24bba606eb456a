// Uniform draws from the one random-number generator of the run (the C
// library's random(), seeded once by the driver with the control file's seed).
//
// A thread that simulates on its own (one replicate of many) may take its
// draws from a generator of its own instead, seeded like the run's: it yields
// exactly what random() yields after srandom() with the same seed, so the
// data do not depend on which thread made them.
#pragma once

namespace talwick {

// The next value of random() divided by 2147483647.0: a draw in [0, 1], both
// ends included.  On a thread with a generator of its own, the next value of
// that generator instead.
double UniformDraw();

// Gives the calling thread a generator of its own, seeded with `seed`, for
// every later UniformDraw on it.  Returns false, and leaves the thread on
// random(), when the C library offers no such generator.
bool SeedThreadDraws(unsigned seed);

// Returns the calling thread to the run's generator.
void EndThreadDraws();

}  // namespace talwick
