/*
 * Computes SHA-256 digests and handles ordered lists of named text fields: writing them, reading
 * them back and finding where two lists part. Add gathers input into 64-byte blocks and passes
 * each full one to Block, which folds it into the running state; Finish sends its padding through
 * the same Add, then prints the state. A Sha256_ object therefore serves one message, with its Add
 * calls before a single Finish.
 */
#include "pairs/provenance.h"

#include <algorithm>
#include <cstring>

#include "base/fatal.h"

namespace talwick {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

constexpr std::uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie from 1 to 31, since 0 would make the other shift 32, which is undefined for this
// type; the calls here pass constants from 2 to 25.
std::uint32_t Rotate(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// Counts the newline and the closing zero, so the longest line ReadProvenance accepts has 8190
// characters before its newline.
constexpr std::size_t kMaxProvenanceLine = 8192;

}  // namespace

Sha256_::Sha256_() {
  std::memcpy(state_, kStart, sizeof state_);
}

void Sha256_::Block(const unsigned char* block) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; t++) {
    // The first byte is the highest whatever the machine's byte order: bytes 61 62 63 80 (hex)
    // give 0x61626380.
    w[t] = static_cast<std::uint32_t>(block[4 * t]) << 24 |
           static_cast<std::uint32_t>(block[4 * t + 1]) << 16 |
           static_cast<std::uint32_t>(block[4 * t + 2]) << 8 |
           static_cast<std::uint32_t>(block[4 * t + 3]);
  }
  for (int t = 16; t < 64; t++) {
    const std::uint32_t s0 = Rotate(w[t - 15], 7) ^ Rotate(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = Rotate(w[t - 2], 17) ^ Rotate(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int t = 0; t < 64; t++) {
    const std::uint32_t big1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + big1 + choose + kRound[t] + w[t];
    const std::uint32_t big0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = big0 + majority;
    // The moves run from h down to a so that each variable takes its neighbour's old value; e
    // needs d before c replaces it.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256_::Add(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  totalBytes_ += size;
  while (size > 0) {
    // With 60 bytes pending and 10 arriving, 4 complete the block and 6 start the next, so
    // pendingSize_ is below 64 whenever Add returns.
    const std::size_t take = std::min(size, sizeof pending_ - pendingSize_);
    std::memcpy(pending_ + pendingSize_, bytes, take);
    pendingSize_ += take;
    bytes += take;
    size -= take;
    if (pendingSize_ == sizeof pending_) {
      Block(pending_);
      pendingSize_ = 0;
    }
  }
}

std::string Sha256_::Finish() {
  // Taken before the padding, which goes through Add and raises totalBytes_ too.
  const std::uint64_t bits = totalBytes_ * 8;
  const unsigned char one = 0x80;
  Add(&one, 1);
  // After 3 bytes the marker makes 4 and 52 zeros reach 56; after 60 it makes 61, three zeros
  // complete that block and 56 more start another. The eight length bytes then fill the last block
  // exactly.
  const unsigned char zero = 0;
  while (pendingSize_ != 56) Add(&zero, 1);
  unsigned char length[8];
  for (int k = 0; k < 8; k++) length[k] = static_cast<unsigned char>(bits >> (56 - 8 * k));
  Add(length, 8);
  std::string hex;
  char digits[9];
  for (std::uint32_t word : state_) {
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(word));
    hex += digits;
  }
  return hex;
}

bool Sha256OfFile(const char* fileName, std::string* hex) {
  FILE* in = std::fopen(fileName, "rb");
  if (in == nullptr) return false;
  Sha256_ digest;
  unsigned char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) digest.Add(buffer, got);
  // fread gives 0 at the end and on an error alike; only the stream can tell them apart, and only
  // before it is closed.
  const bool good = std::ferror(in) == 0;
  std::fclose(in);
  if (!good) return false;
  *hex = digest.Finish();
  return true;
}

std::string Sha256Of(const std::string& bytes) {
  Sha256_ digest;
  digest.Add(bytes.data(), bytes.size());
  return digest.Finish();
}

// The first field of that name wins. The pointer leads into fields, so a later Add may leave it
// dangling.
const std::string* Provenance_::Find(const std::string& name) const {
  for (const auto& [key, value] : fields) {
    if (key == name) return &value;
  }
  return nullptr;
}

void WriteProvenance(FILE* out, const Provenance_& provenance) {
  for (const auto& [key, value] : provenance.fields) {
    std::fprintf(out, "%s\t%s\n", key.c_str(), value.c_str());
  }
}

Provenance_ ReadProvenance(FILE* in, const char* fileName) {
  Provenance_ provenance;
  char text[kMaxProvenanceLine];
  int number = 0;
  while (std::fgets(text, sizeof text, in) != nullptr) {
    number++;
    char* end = std::strchr(text, '\n');
    char* tab = std::strchr(text, '\t');
    // Only the first tab splits the line, so a value may be empty or hold tabs, but a name may not
    // be empty. A last line without its newline is refused too.
    if (end == nullptr || tab == nullptr || tab == text) {
      FatalExit(kExitFailure, stderr, "%s, line %d: not a 'name<TAB>value' line\n", fileName,
                number);
    }
    *end = '\0';
    provenance.Add(std::string(text, tab), std::string(tab + 1));
  }
  return provenance;
}

std::string FirstDifference(const Provenance_& a, const Provenance_& b,
                            const std::vector<std::string>& ignored) {
  const auto compared = [&](const std::string& key) {
    return std::find(ignored.begin(), ignored.end(), key) == ignored.end();
  };
  for (const auto& [key, value] : a.fields) {
    if (!compared(key)) continue;
    const std::string* other = b.Find(key);
    if (other == nullptr || *other != value) return key;
  }
  // Names that both lists hold were compared above, so only those missing from a are left to find.
  for (const auto& [key, value] : b.fields) {
    if (compared(key) && a.Find(key) == nullptr) return key;
  }
  return std::string();
}

}  // namespace talwick
