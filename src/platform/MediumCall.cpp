#include "platform/MediumCall.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace kelvaro::platform {
namespace {

// Both sides look for the other's next step this long before they sleep: a walk makes its
// calls one right after another, and most of them answer within microseconds, where waking a
// sleeping thread would cost more than the call.
constexpr auto kSpin = std::chrono::microseconds(200);

std::atomic<unsigned> GGivenUp{0};

template <class TDone>
bool SpinFor(TDone done) {
    const auto end = std::chrono::steady_clock::now() + kSpin;
    do {
        if (done()) return true;
    } while (std::chrono::steady_clock::now() < end);
    return done();
}

}  // namespace

struct TMediumCalls::TWorker {
    std::mutex Lock;
    std::condition_variable Changed;
    std::function<void()> Call;     // the call to make next
    std::atomic<unsigned> Posted{0};    // calls handed over so far
    std::atomic<unsigned> Finished{0};  // calls returned so far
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
        for (;;) {
            SpinFor([&] { return Posted.load(std::memory_order_acquire) != seen; });
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> guard(Lock);
                Changed.wait(guard, [&] { return Stopping || GivenUp || Posted.load() != seen; });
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

bool TMediumCalls::Run(std::function<void()> call, TMediumWait& wait, const std::string& path) noexcept {
    if (!FWorker) {
        try {
            auto worker = std::make_shared<TWorker>();
            TWorker* raw = worker.get();
            // The thread holds its worker itself, so that a worker left in a call lives on.
            worker->Runner = std::thread([raw, keep = worker] { raw->Loop(); });
            FWorker = std::move(worker);
        } catch (...) {
            return false;
        }
    }
    TWorker& w = *FWorker;
    unsigned ticket = 0;
    {
        std::lock_guard<std::mutex> guard(w.Lock);
        w.Call = std::move(call);
        ticket = w.Posted.load() + 1;
        w.Posted.store(ticket, std::memory_order_release);
    }
    w.Changed.notify_all();
    const auto finished = [&] { return w.Finished.load(std::memory_order_acquire) == ticket; };
    if (SpinFor(finished)) return true;
    wait.Begin(path);
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(w.Lock);
            if (w.Changed.wait_for(guard, std::chrono::milliseconds(kWaitTick), finished)) return true;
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

}  // namespace kelvaro::platform
