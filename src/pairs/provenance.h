// How a scan's files were made: a small file of "name<TAB>value" lines
// (program version, settings, seed, digests of the inputs as the run read
// them, and of the shard's own files) written beside a shard's files, so that
// shards made differently, and files of different runs, are never joined.
//
// Digests are SHA-256 (FIPS 180-4) in lower-case hexadecimal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace talwick {

// The SHA-256 of a run of bytes, fed in pieces.
class Sha256_ {
 public:
  Sha256_();
  void Add(const void* data, std::size_t size);
  // The digest in hexadecimal; the object is spent afterwards.
  std::string Finish();

 private:
  void Block(const unsigned char* block);
  std::uint32_t state_[8];
  unsigned char pending_[64];
  std::size_t pendingSize_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// The digest of a whole file; false when it cannot be read.
bool Sha256OfFile(const char* fileName, std::string* hex);
// The digest of bytes held in memory.
std::string Sha256Of(const std::string& bytes);

struct Provenance_ {
  std::vector<std::pair<std::string, std::string>> fields;  // in order

  void Add(const std::string& name, const std::string& value) { fields.emplace_back(name, value); }
  // The value of a field, or null.
  const std::string* Find(const std::string& name) const;
};

void WriteProvenance(FILE* out, const Provenance_& provenance);
// Reads a provenance file; a line that is not "name<TAB>value" ends the run
// naming fileName and the line (status 1).
Provenance_ ReadProvenance(FILE* in, const char* fileName);
// The first field (in a's order, then b's) whose value differs or that only
// one of them has, or an empty string when they agree; the fields named in
// `ignored` (those of one shard alone) are not compared.
std::string FirstDifference(const Provenance_& a, const Provenance_& b,
                            const std::vector<std::string>& ignored = {});

}  // namespace talwick
