#include "physics/solver_worker.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A hint to the processor that this is a spin loop: it yields the core's
// resources to its sibling hyper-thread and saves power.
inline void relax() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

}  // namespace

void SolverWorker::start() {
    if (started()) return;
    // A worker started again counts its tasks afresh: none posted, none to run.
    quit = false;
    posted.store(0, std::memory_order_relaxed);
    finished.store(0, std::memory_order_relaxed);
    // The signals a program asks for (Ctrl+C, termination, its children, a
    // closed pipe...) go to its own threads, not to the solver's: the worker
    // is created with them blocked, as it inherits the creating thread's mask.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2, SIGWINCH})
        sigaddset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    thread = std::thread([this] { loop(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ++startCount;
}

void SolverWorker::stop() {
    if (!started()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_one();
    thread.join();
}

void SolverWorker::post(Task t, void* c) {
    task = t;
    context = c;
    {
        // Raised under the lock so that a worker about to sleep either sees
        // the task or is woken by the notification.
        std::lock_guard<std::mutex> lock(mutex);
        posted.fetch_add(1, std::memory_order_release);
    }
    wake.notify_one();
}

void SolverWorker::wait() const {
    const uint32_t target = posted.load(std::memory_order_relaxed);
    // Spin a few microseconds, then let the system run another thread: on a
    // busy machine the worker may be waiting for this very core.
    for (uint32_t turn = 1; finished.load(std::memory_order_acquire) != target; ++turn) {
        if (turn < 256) {
            relax();
        } else {
            std::this_thread::yield();
        }
    }
}

void SolverWorker::loop() {
    using Clock = std::chrono::steady_clock;
    const auto spin = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(SpinMs));
    uint32_t seen = 0;
    for (;;) {
        // Spin for a while, reading the clock only every 64 turns.
        const Clock::time_point until = Clock::now() + spin;
        for (uint32_t turn = 1; posted.load(std::memory_order_acquire) == seen; ++turn) {
            if (turn % 64 == 0 && Clock::now() > until) break;
            relax();
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return quit || posted.load(std::memory_order_acquire) != seen; });
            if (posted.load(std::memory_order_relaxed) == seen) return;  // quit, and nothing left to run
        }
        ++seen;
        task(context);
        finished.store(seen, std::memory_order_release);
    }
}
