// The solver's second thread: started the first time a solve wants it and kept
// until the solver is destroyed (a scene built again keeps it), so that no
// other step starts a thread. After a task it spins a little for the next one
// (in a busy loop of steps the next solve comes within a fraction of a
// millisecond) and then sleeps until posted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct SolverWorker {
    using Task = void (*)(void* context);

    // How long the worker waits awake for the next task before it sleeps.
    static constexpr double SpinMs = 0.2;

    SolverWorker() = default;
    SolverWorker(const SolverWorker&) = delete;
    SolverWorker& operator=(const SolverWorker&) = delete;
    ~SolverWorker() { stop(); }

    bool started() const { return thread.joinable(); }
    // Threads created so far, for the tests.
    uint32_t starts() const { return startCount; }
    // Creates the thread, unless it runs.
    void start();
    // Ends the thread (after the task under way, if any) and joins it.
    void stop();

    // Runs task(context) on the worker; returns at once. Everything written
    // before the call is visible to the task.
    void post(Task task, void* context);
    // Waits until the last task posted has returned; everything it wrote is
    // visible after.
    void wait() const;

private:
    void loop();

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;               // guarded by mutex
    Task task = nullptr;             // written before posted is raised
    void* context = nullptr;
    std::atomic<uint32_t> posted{0};    // tasks posted
    std::atomic<uint32_t> finished{0};  // tasks finished
    uint32_t startCount = 0;
};
