// Storage that runs out while a file is read ends the run with a message that
// names the file and what it holds, and status 1.  Each reader is handed an
// endless input in a child whose address space is capped a little above what
// it uses, so the reader's own tables run out.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "alignment/pir.h"
#include "base/fatal.h"
#include "structure/pdb_reader.h"
#include "support/run_program.h"

namespace {

using namespace talwick;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Caps the address space of the process at what it holds now plus extra bytes.
void CapAddressSpace(size_t extra) {
  size_t pages = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages;
  const rlim_t cap = static_cast<rlim_t>(pages) * 4096 + extra;
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
}

// A stream of head followed by body repeated without end.
class EndlessBuffer : public std::streambuf {
 public:
  EndlessBuffer(std::string head, std::string body) : head_(std::move(head)), body_(std::move(body)) {
    while (chunk_.size() < 65536) chunk_ += body_;
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }

 protected:
  int_type underflow() override {
    setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  std::string head_;
  std::string body_;
  std::string chunk_;
};

// The same as a FILE* that can be rewound and told its place.
struct EndlessFile {
  std::string line;
  long long position = 0;
};

ssize_t ReadEndless(void* cookie, char* buffer, size_t size) {
  auto* file = static_cast<EndlessFile*>(cookie);
  const size_t length = file->line.size();
  for (size_t i = 0; i < size; i++) {
    buffer[i] = file->line[static_cast<size_t>(file->position++ % static_cast<long long>(length))];
  }
  return static_cast<ssize_t>(size);
}

int SeekEndless(void* cookie, off64_t* offset, int whence) {
  auto* file = static_cast<EndlessFile*>(cookie);
  if (whence == SEEK_SET) file->position = *offset;
  if (whence == SEEK_CUR) file->position += *offset;
  if (whence == SEEK_END) return -1;
  *offset = file->position;
  return 0;
}

TEST(OutOfMemory, ReadersNameTheFileTheyWereReading) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime does not run under a capped address space";
  constexpr size_t kExtra = size_t{48} << 20;

  // An alignment whose one sequence line never ends.
  const ProgramRun alignment = RunInChild([] {
    EndlessBuffer buffer(">A\n", "GAVLIMFPST");
    std::istream input(&buffer);
    SeqTables_ tables;
    CapAddressSpace(kExtra);
    Read_PIR(input, &tables, "endless.fa");
  });
  EXPECT_EQ(alignment.status, 1) << alignment.err;
  EXPECT_EQ(alignment.err, "talwick: out of memory while reading 'endless.fa' (the alignment)\n");

  // A structure of ever more atoms of one chain.
  const ProgramRun structure = RunInChild([] {
    EndlessFile endless;
    char line[96];
    snprintf(line, sizeof line, "ATOM  %5d  %-3s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f\n", 1,
             "CA", "GLY", 'A', 1, 1.0, 2.0, 3.0, 1.0, 20.0);
    endless.line = line;
    cookie_io_functions_t io{ReadEndless, nullptr, SeekEndless, nullptr};
    FILE* file = fopencookie(&endless, "r", io);
    std::vector<Chain_> chains;
    CapAddressSpace(kExtra);
    ReadChains(file, &chains, "endless.pdb");
  });
  EXPECT_EQ(structure.status, 1) << structure.err;
  EXPECT_EQ(structure.err, "talwick: out of memory while reading 'endless.pdb' (the structure)\n");
}

}  // namespace
