// Uniform draws from the one random-number generator of the run.
//
// The run's generator yields exactly what the C library's random() yields
// after srandom() with the run's seed.  SeedDraws seeds it; where the C
// library offers a generator with a state of the caller's own (random_r), the
// run's draws come from such a state seeded like random(), which gives the
// same values without random()'s lock.  Without SeedDraws (a caller that
// seeds with srandom() itself) the draws come from random().
//
// A thread that simulates on its own (one replicate of many) may take its
// draws from a generator of its own instead, seeded like the run's: it yields
// exactly what random() yields after srandom() with the same seed, so the
// data do not depend on which thread made them.  The run's generator belongs
// to one thread at a time; other threads draw from generators of their own.
#pragma once

namespace talwick {

// The next value of the run's generator divided by 2147483647.0: a draw in
// [0, 1], both ends included.  On a thread with a generator of its own, the
// next value of that generator instead.
double UniformDraw();

// Seeds the run's generator with `seed`: srandom(seed), and the run's own
// state where the C library offers one.
void SeedDraws(unsigned seed);

// Gives the calling thread a generator of its own, seeded with `seed`, for
// every later UniformDraw on it.  Returns false, and leaves the thread on
// the run's generator, when the C library offers no such generator.
bool SeedThreadDraws(unsigned seed);

// Returns the calling thread to the run's generator.
void EndThreadDraws();

}  // namespace talwick
