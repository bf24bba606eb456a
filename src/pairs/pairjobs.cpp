/*
 * Hands out piece numbers to helper threads from a counter under one mutex, and lets the calling
 * thread deliver the results in increasing order. Each helper writes its piece's lines into a
 * memory stream, then stores the text and sets the piece's done flag under that mutex. The caller
 * sleeps on the condition variable until the next piece in order is ready. With one thread, or
 * when no helper can be started, the caller does the work itself.
 */
#include "pairs/pairjobs.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace talwick {

namespace {

struct Shared_ {
  std::mutex lock;
  std::condition_variable finished;
  std::size_t next = 0;
  std::vector<char> done;  // per piece: 1 once its work has returned
  std::vector<std::string> texts;
  std::exception_ptr failure;
  std::atomic<bool> stop{false};
};

// A stream that collects what one piece of work writes.
class Capture_ {
 public:
  Capture_() : stream_(open_memstream(&text_, &size_)) {}
  ~Capture_() {
    // Closing comes before the free because fclose may still write to the buffer that text_ points
    // at.
    if (stream_ != nullptr) fclose(stream_);
    std::free(text_);
  }
  Capture_(const Capture_&) = delete;
  Capture_& operator=(const Capture_&) = delete;

  FILE* stream() { return stream_ != nullptr ? stream_ : stderr; }
  // What was written since the last call.
  std::string Take() {
    if (stream_ == nullptr) return std::string();
    // text_ and size_ are only brought up to date by a flush, so they cannot be read before it.
    fflush(stream_);
    std::string text(text_, size_);
    rewind(stream_);
    size_ = 0;
    return text;
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  FILE* stream_;
};

void Helper(Shared_* shared, std::size_t count,
            const std::function<void(std::size_t, FILE*)>* work) {
  Capture_ capture;
  for (;;) {
    std::size_t k;
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      // The test and the claim share one lock, so two helpers never get the same k and none claims
      // a piece once stop is set.
      if (shared->stop || shared->next >= count) return;
      k = shared->next++;
    }
    try {
      (*work)(k, capture.stream());
    } catch (...) {
      std::lock_guard<std::mutex> hold(shared->lock);
      // Only the first failure is kept; later ones are dropped.
      if (!shared->failure) shared->failure = std::current_exception();
      shared->stop = true;
      shared->finished.notify_all();
      return;
    }
    std::string text = capture.Take();
    {
      std::lock_guard<std::mutex> hold(shared->lock);
      shared->texts[k] = std::move(text);
      shared->done[k] = 1;
    }
    shared->finished.notify_all();
  }
}

thread_local std::function<void(std::size_t, std::size_t)> tPairProgress;

void ReportPairProgress(std::size_t finished, std::size_t count) {
  if (tPairProgress) tPairProgress(finished, count);
}

}  // namespace

void SetPairProgress(std::function<void(std::size_t finished, std::size_t count)> progress) {
  tPairProgress = std::move(progress);
}

void RunInOrder(std::size_t count, int threads, FILE* direct,
                const std::function<void(std::size_t, FILE*)>& work,
                const std::function<void(std::size_t, const std::string&)>& done) {
  // With 8 threads and 3 pieces, 3 helpers start; a count of 0 falls to the loop below, which does
  // nothing.
  if (threads > static_cast<int>(count)) threads = static_cast<int>(count);
  if (threads <= 1) {
    for (std::size_t k = 0; k < count; k++) {
      work(k, direct);
      done(k, std::string());
      ReportPairProgress(k + 1, count);
    }
    return;
  }
  Shared_ shared;
  shared.done.assign(count, 0);
  shared.texts.resize(count);
  std::vector<std::thread> helpers;
  for (int t = 0; t < threads; t++) {
    try {
      helpers.emplace_back(Helper, &shared, count, &work);
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: they share the work
    }
  }
  if (helpers.empty()) {
    for (std::size_t k = 0; k < count; k++) {
      work(k, direct);
      done(k, std::string());
      ReportPairProgress(k + 1, count);
    }
    return;
  }
  std::exception_ptr failure;
  for (std::size_t k = 0; k < count && !failure; k++) {
    std::string text;
    {
      std::unique_lock<std::mutex> hold(shared.lock);
      shared.finished.wait(hold, [&] { return shared.done[k] != 0 || shared.failure; });
      // A failure elsewhere does not hold back finished pieces: if piece 5 throws when 3 is done
      // and 4 is not, 3 is still delivered and the loop ends at 4.
      if (shared.done[k] == 0) break;
      text = std::move(shared.texts[k]);
    }
    try {
      done(k, text);
      ReportPairProgress(k + 1, count);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.stop = true;
  }
  // Helpers point into this frame, so they are joined before any rethrow; a piece already begun
  // runs to its end first.
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
  if (shared.failure) std::rethrow_exception(shared.failure);
}

}  // namespace talwick
