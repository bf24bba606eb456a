/*
 * Reads options and numbers off a command line whose loop belongs to the caller. Finding an option
 * may move the caller's index on to its value, and taking a flag shortens argv and argc in place,
 * so callers must go on from the changed values. A number is written out only when the whole word
 * is good.
 */
#include "programs/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace talwick {

bool OptionValue(const char* name, int* k, int argc, char** argv, const char** value) {
  const char* word = argv[*k];
  const size_t length = std::strlen(name);
  if (std::strncmp(word, name, length) != 0) return false;
  if (word[length] == '=') {
    *value = word + length + 1;
    return true;
  }
  // A longer word that begins with the name is another option: `--null-pairs` is not `--null`.
  if (word[length] != '\0') return false;
  *value = *k + 1 < argc ? argv[++*k] : nullptr;
  return true;
}

bool TakeFlag(int* argc, char** argv, const char* name, const char* otherName) {
  bool found = false;
  int kept = 1;
  for (int k = 1; k < *argc; k++) {
    if (std::strcmp(argv[k], name) == 0 ||
        (otherName != nullptr && std::strcmp(argv[k], otherName) == 0)) {
      found = true;
    } else {
      argv[kept++] = argv[k];
    }
  }
  if (*argc > 0) {
    argv[kept] = nullptr;
    *argc = kept;
  }
  return found;
}

bool LooksLikeOption(const char* word) {
  if (word == nullptr || word[0] != '-') return false;
  const char next = word[1];
  return next == '-' || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
}

bool ReadWholeNumber(const char* word, long lowest, long highest, int* number) {
  // Digits, after a minus sign at most: no space, no plus sign.
  if (word == nullptr) return false;
  const char* digits = *word == '-' ? word + 1 : word;
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(word, &end, 10);
  // errno catches a number beyond long, which strtol would cut to the nearest limit.
  if (*end != '\0' || errno != 0 || parsed < lowest || parsed > highest) return false;
  *number = static_cast<int>(parsed);
  return true;
}

}  // namespace talwick
