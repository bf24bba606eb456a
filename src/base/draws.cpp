#include "base/draws.h"

#include <cstdlib>
#include <cstring>

namespace talwick {

namespace {

#ifdef __GLIBC__
// The state of random() in its default form: 128 bytes, the additive
// feedback generator that srandom() seeds.
struct ThreadDraws_ {
  bool active;  // zero at the start of every thread
  random_data data;
  char state[128];
};
thread_local ThreadDraws_ threadDraws;
#endif

}  // namespace

double UniformDraw() {
#ifdef __GLIBC__
  if (threadDraws.active) {
    int32_t value = 0;
    random_r(&threadDraws.data, &value);
    return static_cast<double>(value) / 2147483647.0;
  }
#endif
  return static_cast<double>(random()) / 2147483647.0;
}

bool SeedThreadDraws(unsigned seed) {
#ifdef __GLIBC__
  memset(&threadDraws.data, 0, sizeof threadDraws.data);
  memset(threadDraws.state, 0, sizeof threadDraws.state);
  initstate_r(seed, threadDraws.state, sizeof threadDraws.state, &threadDraws.data);
  threadDraws.active = true;
  return true;
#else
  (void)seed;
  return false;
#endif
}

void EndThreadDraws() {
#ifdef __GLIBC__
  threadDraws.active = false;
#endif
}

}  // namespace talwick
