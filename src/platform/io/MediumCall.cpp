#include "platform/io/MediumCall.h"

#include "platform/io/FileHandle.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace kelvaro::platform {
namespace {

// Both sides look for the other's next step a short while before they sleep: a walk makes its
// calls one right after another, and most of them answer within microseconds, where waking a
// sleeping thread would cost more than the call. How long is learnt from the waits so far:
// about twice the usual quick wait, and hardly at all while most waits outlast kSpin (a cold
// medium, a walk busy between its calls), where each look would only burn a core.
constexpr auto kSpin = std::chrono::microseconds(200);
constexpr auto kMinSpin = std::chrono::microseconds(1);
constexpr unsigned kTurnsPerClock = 64;  // the clock is read once per so many looks

std::atomic<unsigned> GGivenUp{0};

inline void CpuPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// One side's looks; not thread-safe (each side has its own).
class TSpinner {
public:
    using TClock = std::chrono::steady_clock;

    // Looks for `done` up to the learnt while; false: the caller sleeps, and calls Woke after.
    template <class TDone>
    bool Spin(TDone done) noexcept {
        FStart = TClock::now();
        const auto budget = Budget();
        for (unsigned turn = 1;; ++turn) {
            if (done()) {
                Learn(TClock::now() - FStart);
                return true;
            }
            CpuPause();
            if (turn % kTurnsPerClock == 0 && TClock::now() - FStart >= budget) break;
        }
        if (!done()) return false;
        Learn(TClock::now() - FStart);
        return true;
    }
    // The sleep after a Spin that came to nothing ended with the step looked for.
    void Woke() noexcept { Learn(TClock::now() - FStart); }

private:
    static constexpr int kShareOne = 256;

    TClock::duration Budget() const noexcept {
        if (FQuickShare < kShareOne / 4) return kMinSpin;
        return std::clamp<TClock::duration>(2 * FQuick + kMinSpin, kMinSpin, kSpin);
    }
    void Learn(TClock::duration waited) noexcept {
        const bool quick = waited <= kSpin;
        FQuickShare += ((quick ? kShareOne : 0) - FQuickShare) / 8;
        if (quick) FQuick += (waited - FQuick) / 8;
    }

    TClock::time_point FStart{};
    TClock::duration FQuick = kSpin / 8;  // the usual wait of those within kSpin
    int FQuickShare = kShareOne;          // of kShareOne: the waits within kSpin
};

}  // namespace

void StartCloser() noexcept;

struct TMediumCalls::TWorker {
    std::mutex Lock;
    std::condition_variable Changed;
    std::function<void()> Call;     // the call to make next
    std::atomic<unsigned> Posted{0};    // calls handed over so far
    std::atomic<unsigned> Finished{0};  // calls returned so far
    std::atomic<bool> Spin{true};       // as set for the last call posted
    TSpinner CallerSpin;                // the caller's, kept with the worker it waits for
    bool Stopping = false;  // no more calls: end
    bool GivenUp = false;   // the caller left: end after the call
    void* Thread = nullptr; // for the system's cancel
    std::thread Runner;

    void Loop() noexcept {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Thread = CurrentThreadForCancel();
        }
        unsigned seen = 0;
        TSpinner spinner;
        for (;;) {
            const bool spin = Spin.load(std::memory_order_relaxed);
            const bool arrived =
                spin && spinner.Spin([&] { return Posted.load(std::memory_order_acquire) != seen; });
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> guard(Lock);
                Changed.wait(guard, [&] { return Stopping || GivenUp || Posted.load() != seen; });
                if (spin && !arrived) spinner.Woke();
                if (Posted.load() == seen) break;  // stopping, no call left
                seen = Posted.load();
                call = std::move(Call);
            }
            if (call) call();
            call = nullptr;  // what the call held goes now, on this thread
            std::lock_guard<std::mutex> guard(Lock);
            Finished.store(seen, std::memory_order_release);
            Changed.notify_all();
            if (GivenUp) {
                --GGivenUp;
                break;
            }
        }
        ReleaseThreadForCancel(Thread);
    }
};

TMediumCalls::~TMediumCalls() {
    if (!FWorker) return;
    {
        std::lock_guard<std::mutex> guard(FWorker->Lock);
        FWorker->Stopping = true;
    }
    FWorker->Changed.notify_all();
    if (FWorker->Runner.joinable()) FWorker->Runner.join();
}

bool TMediumCalls::Prepare() noexcept {
    StartCloser();
    if (FWorker) return true;
    try {
        auto worker = std::make_shared<TWorker>();
        TWorker* raw = worker.get();
        // The thread holds its worker itself, so that a worker left in a call lives on.
        worker->Runner = std::thread([raw, keep = worker] { raw->Loop(); });
        FWorker = std::move(worker);
    } catch (...) {
        return false;
    }
    return true;
}

bool TMediumCalls::Run(std::function<void()> call, TMediumWait& wait, const std::string& path) noexcept {
    if (!Prepare()) {
        // No thread to be had: the call is made here, as it would be without a worker.
        call();
        return true;
    }
    TWorker& w = *FWorker;
    unsigned ticket = 0;
    {
        std::lock_guard<std::mutex> guard(w.Lock);
        w.Call = std::move(call);
        w.Spin.store(FSpin, std::memory_order_relaxed);
        ticket = w.Posted.load() + 1;
        w.Posted.store(ticket, std::memory_order_release);
    }
    w.Changed.notify_all();
    const auto finished = [&] { return w.Finished.load(std::memory_order_acquire) == ticket; };
    if (FSpin && w.CallerSpin.Spin(finished)) return true;
    wait.Begin(path);
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(w.Lock);
            if (w.Changed.wait_for(guard, std::chrono::milliseconds(kWaitTick), finished)) {
                if (FSpin) w.CallerSpin.Woke();
                return true;
            }
        }
        if (wait.GoOn()) continue;
        {
            std::lock_guard<std::mutex> guard(w.Lock);
            if (finished()) return true;  // it answered just now
            w.GivenUp = true;
            ++GGivenUp;  // counted down by the worker once its call returns
            // Under the lock: the worker cannot let go of its thread's handle meanwhile.
            CancelBlockingCall(w.Thread);
        }
        FWorker->Runner.detach();
        FWorker.reset();
        return false;
    }
}

unsigned TMediumCalls::CallsGivenUp() noexcept { return GGivenUp.load(); }

namespace {

// The closer: one thread for the whole process, started with the first close and never
// ended (its state is never freed, so that it outlives every static object).
struct TCloser {
    std::mutex Lock;
    std::condition_variable Arrived;
    std::condition_variable Done;  // a close was made
    std::deque<TFileHandle> Handles;
    std::atomic<unsigned> Pending{0};
    bool Started = false;

    void Loop() noexcept {
        std::unique_lock<std::mutex> guard(Lock);
        for (;;) {
            Arrived.wait(guard, [this] { return !Handles.empty(); });
            TFileHandle handle = std::move(Handles.front());
            Handles.pop_front();
            guard.unlock();
            handle.Close();
            guard.lock();
            --Pending;
            Done.notify_all();
        }
    }
};

// One per process: a child made by fork (tests do) gets a new one, as its parent's thread is
// not there and its lock may have been held at the fork.
std::atomic<TCloser*> GCloser{nullptr};
std::atomic<unsigned long> GCloserProcess{0};

TCloser& Closer() {
    const unsigned long process = CurrentProcessId();
    TCloser* closer = GCloser.load();
    if (closer && GCloserProcess.load() == process) return *closer;
    static std::mutex making;  // a new process has one thread: this lock is free there
    std::lock_guard<std::mutex> guard(making);
    closer = GCloser.load();
    if (!closer || GCloserProcess.load() != process) {
        closer = new TCloser;  // never freed
        GCloser.store(closer);
        GCloserProcess.store(process);
    }
    return *closer;
}

}  // namespace

// False when its thread cannot be started.
bool StartCloserLocked(TCloser& c) noexcept {
    if (c.Started) return true;
    try {
        std::thread([&c] { c.Loop(); }).detach();
    } catch (...) {
        return false;
    }
    c.Started = true;
    return true;
}

void StartCloser() noexcept {
    TCloser& c = Closer();
    std::lock_guard<std::mutex> guard(c.Lock);
    (void)StartCloserLocked(c);
}

void CloseAside(TFileHandle&& handle) noexcept {
    if (!handle.IsOpen()) return;
    TCloser& c = Closer();
    try {
        std::lock_guard<std::mutex> guard(c.Lock);
        if (!StartCloserLocked(c)) {
            handle.Close();  // no thread: closed here
            return;
        }
        c.Handles.push_back(std::move(handle));
        ++c.Pending;
    } catch (...) {
        handle.Close();  // no thread or no memory: closed here
        return;
    }
    c.Arrived.notify_one();
}

unsigned ClosesPending() noexcept { return Closer().Pending.load(); }

bool AwaitClosesAside(int ms) noexcept {
    TCloser& c = Closer();
    std::unique_lock<std::mutex> guard(c.Lock);
    if (c.Pending.load() == 0) return false;
    return c.Done.wait_for(guard, std::chrono::milliseconds(ms), [&c] { return c.Pending.load() == 0; });
}

}  // namespace kelvaro::platform
