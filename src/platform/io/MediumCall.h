// Calls of the system on a medium that may not answer: listing a folder, opening a file,
// asking its size or kind, closing it. A damaged disc, a failing stick or a lost network
// share can keep such a call waiting for minutes, so it is made by a worker thread while the
// caller waits in ticks, serving its window and seeing a cancel, under the run's time limit.
// A call given up (the limit, a cancel) is left to finish on its worker, which keeps what the
// call holds until then; the next call gets a fresh worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelvaro::platform {

class TFileHandle;

// How a caller waits for the medium: Begin starts the clock for `path` (a folder or a file),
// GoOn is asked at every tick (at least every TMediumCalls::kWaitTick ms) and ends the wait with
// false, TimedOut then tells the time limit from a cancel.
class TMediumWait {
public:
    virtual void Begin(const std::string& path) = 0;
    virtual bool GoOn() = 0;
    virtual bool TimedOut() const = 0;

protected:
    ~TMediumWait() = default;
};

// One worker at a time, started with the first call. Not thread-safe: one caller.
// Example:
//     auto result = std::make_shared<std::int64_t>(-1);
//     if (calls.Run([result] { *result = RegularFileSize("/media/disc/a.bin"); }, wait, "/media/disc/a.bin"))
//         use(*result);  // else: given up, `result` is the worker's until the call returns
class TMediumCalls {
public:
    static constexpr int kWaitTick = 25;

    TMediumCalls() = default;
    // An idle worker is ended and joined; one still in a call given up is left to it.
    ~TMediumCalls();
    TMediumCalls(const TMediumCalls&) = delete;
    TMediumCalls& operator=(const TMediumCalls&) = delete;

    // Makes `call` on the worker and waits for it through `wait` (Begin(path) first). True
    // when it returned; false when the wait ended first (the call is given up, and on Windows
    // the system is asked to cancel it) or no worker could be started (the call is not made).
    // `call` must own whatever it touches (captures by value, shared pointers), as it may
    // outlive this call; it must not throw.
    bool Run(std::function<void()> call, TMediumWait& wait, const std::string& path) noexcept;
    // Starts the worker (and the closer of CloseAside) now, before a walk, while the system
    // has threads and descriptors to spare; false when no thread could be started.
    bool Prepare() noexcept;
    // Workers of calls given up that are still in them, in the whole process.
    static unsigned CallsGivenUp() noexcept;
    // On (the default), the caller looks for the answer and the worker for the next call a
    // short while before they sleep, as a walk makes its calls one right after another. Off
    // for a caller that waits for other things between its calls (reads of every byte of each
    // file): there each look would only take a core from the threads that the device waits for.
    void SetSpin(bool spin) noexcept { FSpin = spin; }

private:
    struct TWorker;
    std::shared_ptr<TWorker> FWorker;
    bool FSpin = true;
};

// Closes `handle` on a thread of its own, in the order handed over, and returns at once: the
// close of a file on a network or FUSE file system waits for its server (a flush), which a
// medium that answers no more never gives. A file read to its end is closed so. The
// descriptor stays in use until then.
void CloseAside(TFileHandle&& handle) noexcept;
// Closes handed to CloseAside and not done yet.
unsigned ClosesPending() noexcept;
// For an open that found no descriptor: waits up to `ms` for the closes handed aside; true when
// some were pending and all are done now (the open may well succeed now).
bool AwaitClosesAside(int ms) noexcept;

// The thread a worker runs on, as the system's cancel of a blocking call needs it (Windows:
// a handle for CancelSynchronousIo; elsewhere nothing), and that cancel.
void* CurrentThreadForCancel() noexcept;
void CancelBlockingCall(void* thread) noexcept;
void ReleaseThreadForCancel(void* thread) noexcept;
// This process's id: a child made by fork has none of its parent's threads, so the closer's
// thread is started anew there.
unsigned long CurrentProcessId() noexcept;

}  // namespace kelvaro::platform
