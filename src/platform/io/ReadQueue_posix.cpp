// The read queue's reader-thread backend, where the system gives no io_uring (an old kernel,
// a seccomp filter, a container that forbids it): a few threads take the reads in order, each
// with plain positioned reads, with the same waits and the same rules. A read the medium keeps
// waiting holds its thread; the others go on with the rest.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/io/FileHandle.h"
#include "platform/io/ReadQueueBackend.h"

namespace kelvaro::platform {
namespace {

// Threads that read at once, each one positioned read after another.
constexpr unsigned kMostReaderThreads = 4;

class TThreadBackend final : public readqueue::TBackend {
public:
    TThreadBackend() = default;
    ~TThreadBackend() override { StopReaders(); }
    TThreadBackend(const TThreadBackend&) = delete;
    TThreadBackend& operator=(const TThreadBackend&) = delete;

    // False when not one reader thread could be started.
    bool SetUp(unsigned depth) {
        Reads.resize(depth);
        Free.reserve(depth);
        for (unsigned i = depth; i-- > 0;) Free.push_back(i);
        if (!StartReaders(std::min(depth, kMostReaderThreads))) return false;
        FDepth = depth;
        return true;
    }

    TReadBackend Kind() const noexcept override { return TReadBackend::ReaderThreads; }
    unsigned Depth() const noexcept override { return FDepth; }
    unsigned Unsubmitted() const noexcept override { return 0; }  // a thread is told of each read at once

    bool Submit(const readqueue::TRequest& request) noexcept override {
        const unsigned i = Free.back();
        TRead& r = Reads[i];
        r = TRead{};
        static_cast<readqueue::TRequest&>(r) = request;
        const TReadTargetSeam& target = readqueue::ReadTargetSeam();
        r.Target = target ? target(r.Fd) : r.Fd;
        r.Stream = r.Target != r.Fd;
        Free.pop_back();
        {
            std::lock_guard<std::mutex> guard(Lock);
            Jobs.push_back(i);
        }
        WorkArrived.notify_one();
        return true;
    }

    void SetSubmitAsync(bool) noexcept override {}  // the reader threads never read on this thread
    void Flush() noexcept override {}               // the threads have every read already

    bool Reap(TReadDone& done, bool wait, unsigned, const readqueue::TKeepWaiting& keepWaiting) noexcept override {
        for (;;) {
            if (wait && !Ticker.AskIfDue(keepWaiting)) return false;
            unsigned i = 0;
            if (!TakeFinished(i, wait ? TReadQueue::kWaitTick : 0)) {
                if (!wait) return false;
                if (!Ticker.Ask(keepWaiting)) return false;
                continue;
            }
            TRead& r = Reads[i];
            bool complete = r.CompleteHere && !Cancelling;
            // A test that replaced the positioned read (FileHandle.h) decides what this read
            // delivers, as with io_uring: it is asked for the same bytes, into the same buffer.
            if (PreadSeamSet() && !Cancelling) {
                r.Done = 0;
                r.Error = 0;
                complete = readqueue::ReadRestThroughSeam(r);
            }
            done = r.Result(complete);
            Free.push_back(i);
            return true;
        }
    }

    void Discard() noexcept override {
        Cancelling = true;
        DropJobs();  // a thread's read that has begun cannot be stopped: it finishes
    }

    void StopDiscarding() noexcept override { Cancelling = false; }

    void WaitForFinished(int ms) noexcept override {
        std::unique_lock<std::mutex> guard(Lock);
        ReadFinished.wait_for(guard, std::chrono::milliseconds(ms), [this] { return !Finished.empty(); });
    }

private:
    struct TRead : readqueue::TRequest {
        bool CompleteHere = false;
        int Target = -1;      // the descriptor read (the test seam's choice)
        bool Stream = false;  // the test seam gave a descriptor without positions
    };

    unsigned FDepth = 0;
    bool Cancelling = false;  // results are discarded
    // Jobs, Finished and each job's TRead while a thread holds it are guarded by Lock.
    std::mutex Lock;
    std::condition_variable WorkArrived;   // a job, or the end
    std::condition_variable ReadFinished;  // an entry in Finished
    std::deque<unsigned> Jobs;             // reads no thread has taken yet
    std::deque<unsigned> Finished;         // reads a thread ended, or dropped before it took them
    std::vector<std::thread> Readers;
    bool Stopping = false;
    std::vector<TRead> Reads;    // one per possible read in flight
    std::vector<unsigned> Free;  // indices of idle entries in Reads (this thread's only)

    // Starts up to `count` reader threads; false when not even one could be started.
    bool StartReaders(unsigned count) noexcept {
        try {
            for (unsigned n = 0; n < count; ++n) Readers.emplace_back([this] { ReaderLoop(); });
        } catch (...) {
            // No thread to spare: those started serve the queue.
        }
        return !Readers.empty();
    }

    void StopReaders() noexcept {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Stopping = true;
        }
        WorkArrived.notify_all();
        for (std::thread& t : Readers)
            if (t.joinable()) t.join();
        Readers.clear();
    }

    void ReaderLoop() noexcept {
        std::unique_lock<std::mutex> guard(Lock);
        for (;;) {
            WorkArrived.wait(guard, [this] { return Stopping || !Jobs.empty(); });
            if (Jobs.empty()) return;
            const unsigned i = Jobs.front();
            Jobs.pop_front();
            TRead& r = Reads[i];
            const int fd = r.Target;
            const bool stream = r.Stream;
            unsigned char* const buffer = r.Buffer;
            const std::size_t count = r.Count;
            const std::size_t enough = r.Enough;
            const std::int64_t offset = r.Offset;
            guard.unlock();
            std::size_t done = 0;
            int error = 0;
            const bool complete = ReadAll(fd, stream, buffer, count, offset, done, error, enough);
            guard.lock();
            r.Done = done;
            r.Error = error;
            r.CompleteHere = complete;
            Finished.push_back(i);
            ReadFinished.notify_all();
        }
    }

    // One read to its count, end of file or an error, by the system's positioned reads; the
    // test seam's pipe (`stream`) is read as a stream. Never another descriptor: once a read is
    // abandoned its caller closes the file, perhaps just before a thread reads, and the number
    // may by then name a pipe or socket of the program, which a positioned read leaves alone.
    static bool ReadAll(int fd, bool stream, unsigned char* buffer, std::size_t count, std::int64_t offset,
                        std::size_t& done, int& error, std::size_t enough) noexcept {
        return readqueue::ReadToCount([fd, stream](unsigned char* into, std::size_t n, std::int64_t at) {
            ssize_t got = ::pread(fd, into, n, static_cast<off_t>(at));
            if (got < 0 && errno == ESPIPE && stream) got = ::read(fd, into, n);
            return static_cast<std::ptrdiff_t>(got);
        }, buffer, count, offset, done, error, enough);
    }

    // Reads no thread has taken are dropped: they end unread, and nothing reads into their
    // buffers any more.
    void DropJobs() noexcept {
        std::lock_guard<std::mutex> guard(Lock);
        for (const unsigned i : Jobs) {
            Reads[i].CompleteHere = false;
            Finished.push_back(i);
        }
        Jobs.clear();
    }

    // A finished read into `i`; with `waitMs` > 0 waits up to that long for one. False when
    // none has finished.
    bool TakeFinished(unsigned& i, int waitMs) noexcept {
        std::unique_lock<std::mutex> guard(Lock);
        if (Finished.empty() && waitMs > 0)
            ReadFinished.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return !Finished.empty(); });
        if (Finished.empty()) return false;
        i = Finished.front();
        Finished.pop_front();
        return true;
    }
};

}  // namespace

std::unique_ptr<readqueue::TBackend> readqueue::MakeThreadBackend(unsigned depth) noexcept {
    return MadeAndSetUp<TThreadBackend>(depth);
}

}  // namespace kelvaro::platform
