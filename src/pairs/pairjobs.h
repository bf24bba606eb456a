// Independent pieces of work (pair fits) on several threads, finished in
// order.
//
// RunInOrder calls work(k, messages) for k = 0 .. count - 1, spread over the
// threads, and done(k, text) on the calling thread for each k in increasing
// order once work(k) has returned, where text is what work(k) wrote to its
// messages stream.  With one thread, work runs on the calling thread and
// writes straight to `direct` (text is then empty), so the lines come out as
// they always did; with more, each thread writes into a stream of its own
// and done hands its text on in order, so every thread count gives the same
// bytes.  A failure thrown by work on a helper thread stops the others from
// taking more work and is thrown again on the calling thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace talwick {

void RunInOrder(std::size_t count, int threads, FILE* direct,
                const std::function<void(std::size_t, FILE*)>& work,
                const std::function<void(std::size_t, const std::string&)>& done);

// A hook for the thread that calls RunInOrder (each thread has its own):
// after each done(k) it is called with the pieces done so far and count.  It
// may throw to stop the work, as done may.  Empty (the default) calls nothing.
void SetPairProgress(std::function<void(std::size_t finished, std::size_t count)> progress);

}  // namespace talwick
