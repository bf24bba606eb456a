#include "base/draws.h"

#include <cstdlib>
#include <cstring>

#include "base/testing.h"

namespace talwick {

namespace {

#ifdef __GLIBC__
// The state of random() in its default form: 128 bytes, the additive
// feedback generator that srandom() seeds.
struct Generator_ {
  bool active;  // zero until seeded
  random_data data;
  char state[128];
};

void Seed(Generator_* g, unsigned seed) {
  memset(&g->data, 0, sizeof g->data);
  memset(g->state, 0, sizeof g->state);
  initstate_r(seed, g->state, sizeof g->state, &g->data);
  g->active = true;
}

double Next(Generator_* g) {
  int32_t value = 0;
  random_r(&g->data, &value);
  return static_cast<double>(value) / 2147483647.0;
}

thread_local Generator_ threadDraws;  // zero at the start of every thread
Generator_ runDraws;
#endif

}  // namespace

double UniformDraw() {
#ifdef __GLIBC__
  if (threadDraws.active) return Next(&threadDraws);
  if (runDraws.active) return Next(&runDraws);
#endif
  return static_cast<double>(random()) / 2147483647.0;
}

void SeedDraws(unsigned seed) {
  srandom(seed);
#ifdef __GLIBC__
  Seed(&runDraws, seed);
#endif
}

bool SeedThreadDraws(unsigned seed) {
#ifdef __GLIBC__
  Seed(&threadDraws, seed);
  return true;
#else
  (void)seed;
  return false;
#endif
}

void EndRunDraws() {
#ifdef __GLIBC__
  runDraws.active = false;
#endif
}

void EndThreadDraws() {
#ifdef __GLIBC__
  threadDraws.active = false;
#endif
}

}  // namespace talwick
