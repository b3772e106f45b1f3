#include "platform/io/ReadQueue.h"

#include <dirent.h>
#include <liburing.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/io/FileHandle.h"

namespace kelvaro::platform {
namespace {

TQueueDepthSeam GQueueDepthSeam;
TSubmitSeam GSubmitSeam;
TReadTargetSeam GReadTargetSeam;
TRingSetupSeam GRingSetupSeam;

// The user_data of requests whose completion means nothing: cancels, and reads that were
// finished here instead and whose request was turned into a no-op.
constexpr std::uint64_t kIgnoredData = ~std::uint64_t{0};
// Hand-overs refused in a row before the reads not taken are finished here.
constexpr int kMostRefusals = 4;
// Without io_uring: threads that read at once, each one positioned read after another. A read
// the medium keeps waiting holds its thread; the others go on with the rest.
constexpr unsigned kMostReaderThreads = 4;

bool RetryLater(int error) {
    return error == EINTR || error == EAGAIN || error == ENOMEM || error == ENOBUFS;
}

}  // namespace

TSubmitSeam SetSubmitSeam(TSubmitSeam replacement) { return std::exchange(GSubmitSeam, std::move(replacement)); }
TReadTargetSeam SetReadTargetSeam(TReadTargetSeam replacement) {
    return std::exchange(GReadTargetSeam, std::move(replacement));
}
TRingSetupSeam SetRingSetupSeam(TRingSetupSeam replacement) {
    return std::exchange(GRingSetupSeam, std::move(replacement));
}

struct TReadQueue::TState {
    struct TRead {
        std::uint64_t Tag = 0;
        int Fd = -1;
        unsigned char* Buffer = nullptr;
        std::size_t Count = 0;
        std::size_t Done = 0;
        std::int64_t Offset = 0;
        // Its request once written into the ring: the entry and its number among all entries
        // taken from the ring. The entry stays ours until the kernel has taken it.
        io_uring_sqe* Request = nullptr;
        unsigned Position = 0;
        bool Staged = false;  // queued here, not yet written into the ring
        bool Busy = false;
        bool FinishedHere = false;  // finished by positioned reads; waits for Reap
        bool CompleteHere = false;
        int Error = 0;              // why it came up short (errno); 0 at end of file
        int Target = -1;            // reader threads: the descriptor read (the test seam's choice)
        bool Stream = false;        // reader threads: the test seam gave a descriptor without positions
    };

    // Spoken to through liburing's functions only: its fields are the library's own and
    // change between releases (how the submission queue is laid out, for one).
    io_uring Ring {};
    unsigned RingFeatures = 0;  // what the kernel said it offers at setup
    bool SubmitAsync = true;    // see TReadQueue::SetSubmitAsync
    // Entries taken from the ring with io_uring_get_sqe, counted from setup on; less those
    // still waiting in the ring, this is how many the kernel has taken, in order.
    unsigned EntriesUsed = 0;
    // Reads queued and not yet written into the ring, in order. They go into the ring at a
    // hand-over, as many as it is to offer, so that a short count can be asked for.
    std::vector<unsigned> Staged;
    bool Ready = false;
    // No io_uring here: the reads are done by reader threads. Jobs, Finished and each job's
    // TRead while a thread holds it are guarded by Lock; FInFlight counts jobs until reaped.
    bool Threaded = false;
    std::mutex Lock;
    std::condition_variable WorkArrived;   // a job, or the end
    std::condition_variable ReadFinished;  // an entry in Finished
    std::deque<unsigned> Jobs;             // reads no thread has taken yet
    std::deque<unsigned> Finished;         // reads a thread ended, or dropped before it took them
    std::vector<std::thread> Readers;
    bool Stopping = false;
    bool Cancelling = false;  // results are discarded: nothing is continued
    int Refusals = 0;         // hand-overs refused in a row
    // When the caller of a waiting Reap was last asked (steady clock, ms): it is asked every
    // tick however many completions arrive, short ones of a trickling medium too.
    std::int64_t LastAskedMs = 0;
    static std::int64_t NowMs() noexcept {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // False when a tick has passed since the caller was last asked and it says no.
    bool AskIfDue(const TKeepWaiting& keepWaiting) noexcept {
        if (!keepWaiting) return true;
        const std::int64_t now = NowMs();
        if (now - LastAskedMs < kWaitTick) return true;
        LastAskedMs = now;
        return keepWaiting();
    }
    bool Ask(const TKeepWaiting& keepWaiting) noexcept {
        LastAskedMs = NowMs();
        return !keepWaiting || keepWaiting();
    }
    std::vector<TRead> Reads;      // one per possible read in flight
    std::vector<unsigned> Free;    // indices of idle entries in Reads
    std::vector<unsigned> Here;    // reads finished here, for Reap

    // Requests written into the ring that the kernel has not taken yet.
    unsigned InRing() const noexcept { return io_uring_sq_ready(&Ring); }
    // Requests queued and not yet taken by the kernel.
    unsigned Waiting() const noexcept { return static_cast<unsigned>(Staged.size()) + InRing(); }
    bool Taken(const TRead& r) const noexcept {
        if (r.Staged) return false;
        const unsigned takenByKernel = EntriesUsed - InRing();
        return static_cast<int>(takenByKernel - r.Position) > 0;
    }

    // A free entry of the ring, counted; null when the ring is full.
    io_uring_sqe* NextEntry(unsigned& position) noexcept {
        io_uring_sqe* sqe = io_uring_get_sqe(&Ring);
        if (sqe) position = EntriesUsed++;
        return sqe;
    }

    // Writes the request of staged read `i` into `sqe`.
    void Prepare(unsigned i, io_uring_sqe* sqe, unsigned position) noexcept {
        TRead& r = Reads[i];
        r.Request = sqe;
        r.Position = position;
        r.Staged = false;
        const int fd = GReadTargetSeam ? GReadTargetSeam(r.Fd) : r.Fd;
        io_uring_prep_read(sqe, fd, r.Buffer + r.Done, static_cast<unsigned>(r.Count - r.Done),
                           static_cast<std::uint64_t>(r.Offset) + r.Done);
        // Straight to the kernel's workers: a file system that cannot read without blocking
        // (FUSE, network ones) would otherwise serve the read inside the hand-over, and a
        // medium that answers no more would hold this thread there. Kernels before 5.6 do not
        // know the flag; the fast-poll feature (5.7) tells those that do.
        if (SubmitAsync && (RingFeatures & IORING_FEAT_FAST_POLL)) io_uring_sqe_set_flags(sqe, IOSQE_ASYNC);
        io_uring_sqe_set_data64(sqe, i);
    }

    // Moves staged reads into the ring, in order, until `offer` requests wait there or the
    // ring is full.
    void WriteStaged(unsigned offer) noexcept {
        unsigned waiting = InRing();
        std::size_t moved = 0;
        while (waiting < offer && moved < Staged.size()) {
            unsigned position = 0;
            io_uring_sqe* sqe = NextEntry(position);
            if (!sqe) break;
            Prepare(Staged[moved++], sqe, position);
            ++waiting;
        }
        Staged.erase(Staged.begin(), Staged.begin() + static_cast<std::ptrdiff_t>(moved));
    }
    bool AnyTaken() const noexcept {
        for (const TRead& r : Reads)
            if (r.Busy && !r.FinishedHere && Taken(r)) return true;
        return false;
    }

    // One io_uring_submit that offers the kernel the waiting requests (or as many as the test
    // seam lets through; requests a refused hand-over left in the ring always go along); how
    // many it took, or -errno.
    int SubmitOnce() noexcept {
        const unsigned waiting = Waiting();
        if (waiting == 0) return 0;
        unsigned offer = waiting;
        if (GSubmitSeam) {
            const int answer = GSubmitSeam(waiting);
            if (answer < 0) {
                // As the kernel's refusal would leave them: written into the ring, not taken.
                WriteStaged(waiting);
                return answer;
            }
            offer = std::min(offer, static_cast<unsigned>(answer));
            if (offer == 0) return 0;
        }
        WriteStaged(offer);
        if (InRing() == 0) return 0;
        return io_uring_submit(&Ring);
    }

    // Offers the waiting requests until the kernel has taken all of them; false when it
    // refuses (or takes none) before that. What it refused stays in the ring, in order.
    bool HandOver() noexcept {
        int interrupted = 0;
        while (Waiting() > 0) {
            const int rc = SubmitOnce();
            if (rc > 0) continue;  // a short count: the rest once more
            if (rc == -EINTR && ++interrupted < 3) continue;
            ++Refusals;
            return false;
        }
        Refusals = 0;
        return true;
    }

    // Every read whose request the kernel has not taken is finished here, one positioned read
    // at a time; its request becomes a no-op, so that a later hand-over cannot write into a
    // buffer that is given back by then. Only this thread hands requests over, so the kernel
    // does not look at them meanwhile.
    // Asks the kernel to stop every read it has taken; a read it cannot stop finishes all the
    // same (its completion is ignored). With no room for a request the rest are left to finish.
    void AskToStopTaken() noexcept {
        for (unsigned i = 0; i < Reads.size(); ++i) {
            if (!Reads[i].Busy || Reads[i].FinishedHere) continue;
            unsigned position = 0;
            io_uring_sqe* sqe = NextEntry(position);
            if (!sqe) {
                (void)HandOver();
                sqe = NextEntry(position);
                if (!sqe) break;
            }
            io_uring_prep_cancel64(sqe, i, 0);
            io_uring_sqe_set_data64(sqe, kIgnoredData);
        }
        (void)HandOver();
    }

    void FinishUntaken() noexcept {
        for (unsigned i = 0; i < Reads.size(); ++i) {
            TRead& r = Reads[i];
            if (!r.Busy || r.FinishedHere || Taken(r)) continue;
            if (!r.Staged) {
                io_uring_prep_nop(r.Request);
                io_uring_sqe_set_data64(r.Request, kIgnoredData);
            }
            r.Staged = false;
            r.FinishedHere = true;
            r.CompleteHere = !Cancelling && FinishByPread(r);
            Here.push_back(i);
        }
        Staged.clear();
    }

    // The rest of read `r` by positioned reads (through the test seam), short reads
    // continued and EINTR retried until its count, end of file or an error.
    static bool FinishByPread(TRead& r) noexcept {
        while (r.Done < r.Count) {
            const ssize_t n = PositionedRead(r.Fd, r.Buffer + r.Done, r.Count - r.Done,
                                             static_cast<off_t>(r.Offset + static_cast<std::int64_t>(r.Done)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                r.Error = n < 0 ? errno : 0;
                return false;
            }
            r.Done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Queues the rest of read `i` for the next hand-over. Each read is staged once at a time,
    // so the room reserved for one per read in flight always holds it.
    void Queue(unsigned i) noexcept {
        Reads[i].Staged = true;
        Reads[i].Request = nullptr;
        Staged.push_back(i);
    }

    // Blocks until a completion arrives or `ms` milliseconds have passed; 0, or -errno
    // (EINTR: a signal; ETIME: the time is up). Kernels before 5.11 take no time limit with
    // the wait: there the ring is looked at every millisecond instead.
    int WaitForCompletion(int ms) noexcept {
        if (RingFeatures & IORING_FEAT_EXT_ARG) {
            // With the time limit passed along, liburing waits in the kernel without taking an
            // entry of the ring for a timeout request.
            __kernel_timespec timeout {};
            timeout.tv_sec = ms / 1000;
            timeout.tv_nsec = static_cast<long long>(ms % 1000) * 1000000;
            io_uring_cqe* cqe = nullptr;
            const int rc = io_uring_wait_cqe_timeout(&Ring, &cqe, &timeout);
            return rc < 0 ? rc : 0;
        }
        for (int waited = 0; waited < ms; ++waited) {
            if (io_uring_cq_ready(&Ring) > 0) return 0;
            const timespec pause{0, 1000000};
            if (::nanosleep(&pause, nullptr) != 0 && errno == EINTR) return -EINTR;
        }
        return io_uring_cq_ready(&Ring) > 0 ? 0 : -ETIME;
    }

    // ---- Reader threads ----------------------------------------------------------------------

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
            const std::int64_t offset = r.Offset;
            guard.unlock();
            std::size_t done = 0;
            int error = 0;
            const bool complete = ReadAll(fd, stream, buffer, count, offset, done, error);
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
                        std::size_t& done, int& error) noexcept {
        while (done < count) {
            ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
            if (n < 0 && errno == ESPIPE && stream) n = ::read(fd, buffer + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : 0;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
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

    void WaitForFinished(int ms) noexcept {
        std::unique_lock<std::mutex> guard(Lock);
        ReadFinished.wait_for(guard, std::chrono::milliseconds(ms), [this] { return !Finished.empty(); });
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

TReadQueue::TReadQueue(unsigned depth) : FState(std::make_unique<TState>()) {
    // Twice the entries of the reads in flight: room for a cancel request beside each read.
    // Short of memory (locked memory on older kernels), a smaller ring is tried.
    for (unsigned d = depth; d > 0; d /= 2) {
        const int refused = GRingSetupSeam ? GRingSetupSeam() : 0;
        io_uring_params params {};
        const int rc = refused < 0 ? refused : io_uring_queue_init_params(2 * d, &FState->Ring, &params);
        if (rc == 0) FState->RingFeatures = params.features;
        if (rc == 0) {
            FDepth = d;
            break;
        }
        if ((rc != -ENOMEM && rc != -EAGAIN) || d <= 2) break;
    }
    if (FDepth == 0 && depth > 0) {
        // No io_uring (an old kernel, a seccomp filter, a container that forbids it): reader
        // threads take the reads, with the same waits and the same rules.
        if (!FState->StartReaders(std::min(depth, kMostReaderThreads))) return;
        FState->Threaded = true;
        FDepth = depth;
    }
    if (FDepth == 0) return;
    FState->Ready = true;
    FState->Reads.resize(FDepth);
    FState->Free.reserve(FDepth);
    FState->Here.reserve(FDepth);
    FState->Staged.reserve(FDepth);
    for (unsigned i = FDepth; i-- > 0;) FState->Free.push_back(i);
}

TReadQueue::~TReadQueue() {
    if (!FState->Ready) return;
    CancelAll();
    if (FState->Threaded) {
        FState->StopReaders();
        return;
    }
    io_uring_queue_exit(&FState->Ring);
}

bool TReadQueue::Ready() const noexcept { return FState->Ready; }

unsigned TReadQueue::Unsubmitted() const noexcept {
    return FState->Ready && !FState->Threaded ? FState->Waiting() : 0;
}

bool TReadQueue::Submit(std::uint64_t tag, int fd, void* buffer, std::size_t count,
                        std::int64_t offset) noexcept {
    TState& s = *FState;
    if (!s.Ready || s.Free.empty() || count == 0 || offset < 0 || count > 0x7FFFF000u) return false;
    const unsigned i = s.Free.back();
    TState::TRead& r = s.Reads[i];
    r = TState::TRead{};
    r.Tag = tag;
    r.Fd = fd;
    r.Buffer = static_cast<unsigned char*>(buffer);
    r.Count = count;
    r.Offset = offset;
    r.Busy = true;
    r.Target = fd;
    if (s.Threaded) {
        r.Target = GReadTargetSeam ? GReadTargetSeam(fd) : fd;
        r.Stream = r.Target != fd;
        s.Free.pop_back();
        ++FInFlight;
        {
            std::lock_guard<std::mutex> guard(s.Lock);
            s.Jobs.push_back(i);
        }
        s.WorkArrived.notify_one();
        return true;
    }
    s.Queue(i);
    s.Free.pop_back();
    ++FInFlight;
    return true;
}

void TReadQueue::SetSubmitAsync(bool async) noexcept { FState->SubmitAsync = async; }

void TReadQueue::Flush() noexcept {
    TState& s = *FState;
    if (s.Ready && !s.Threaded && s.Waiting() > 0) (void)s.HandOver();
}

bool TReadQueue::Reap(TReadDone& done, bool wait, const TKeepWaiting& keepWaiting) noexcept {
    TState& s = *FState;
    if (!s.Ready) return false;
    while (s.Threaded) {
        if (FInFlight == 0) return false;
        if (wait && !s.AskIfDue(keepWaiting)) return false;
        unsigned i = 0;
        if (!s.TakeFinished(i, wait ? kWaitTick : 0)) {
            if (!wait) return false;
            if (!s.Ask(keepWaiting)) return false;
            continue;
        }
        TState::TRead& r = s.Reads[i];
        bool complete = r.CompleteHere && !s.Cancelling;
        // A test that replaced the positioned read (FileHandle.h) decides what this read
        // delivers, as with io_uring: it is asked for the same bytes, into the same buffer.
        if (PreadSeamSet() && !s.Cancelling) {
            r.Done = 0;
            r.Error = 0;
            complete = TState::FinishByPread(r);
        }
        done.Tag = r.Tag;
        done.Complete = complete;
        done.Bytes = r.Done;
        done.Error = complete ? 0 : r.Error;
        r.Busy = false;
        s.Free.push_back(i);
        --FInFlight;
        return true;
    }
    for (;;) {
        if (FInFlight == 0) return false;
        if (wait && !s.AskIfDue(keepWaiting)) return false;
        bool finished = false;
        bool complete = false;
        unsigned i = 0;
        io_uring_cqe* cqe = nullptr;
        if (!s.Here.empty()) {
            // A read finished here, one positioned read at a time.
            i = s.Here.back();
            s.Here.pop_back();
            finished = true;
            complete = s.Reads[i].CompleteHere;
        } else if (io_uring_peek_cqe(&s.Ring, &cqe) == 0 && cqe) {
            // A finished read is taken without a system call.
            const std::uint64_t data = io_uring_cqe_get_data64(cqe);
            int res = cqe->res;
            io_uring_cqe_seen(&s.Ring, cqe);
            if (data == kIgnoredData || data >= s.Reads.size() || !s.Reads[data].Busy ||
                s.Reads[data].FinishedHere)
                continue;
            i = static_cast<unsigned>(data);
            TState::TRead& r = s.Reads[i];

            // A test that replaced the positioned read (FileHandle.h) decides what this read
            // delivers: it is asked for the same bytes, into the same buffer.
            if (PreadSeamSet() && res != -ECANCELED && !s.Cancelling) {
                const ssize_t n = PositionedRead(r.Fd, r.Buffer + r.Done, r.Count - r.Done,
                                                 static_cast<off_t>(r.Offset + static_cast<std::int64_t>(r.Done)));
                res = n < 0 ? -errno : static_cast<int>(n);
            }

            finished = true;
            if (s.Cancelling) {
                // discarded
            } else if (res < 0 && (RetryLater(-res) || res == -ECANCELED)) {
                // Refused for now (or cancelled by no one here): finished one positioned read
                // at a time, as the synchronous path reads.
                complete = TState::FinishByPread(r);
            } else if (res > 0) {
                r.Done += static_cast<std::size_t>(res);
                complete = r.Done >= r.Count;
                // A short read is continued, through the ring or, when it has no room, here.
                if (!complete) {
                    s.Queue(i);
                    finished = false;
                }
            } else if (res < 0) {
                r.Error = -res;  // a read error: short, with the system's reason
            }
            // res == 0: end of file, short as well.
        } else {
            if (!wait) return false;
            // Never wait for a read the kernel did not take: a refused hand-over is tried
            // again after the reads it did take are reaped; when it took none, or keeps
            // refusing, the reads it did not take are finished here.
            if (!s.HandOver() && (!s.AnyTaken() || s.Refusals >= kMostRefusals)) s.FinishUntaken();
            if (!s.Here.empty() || !s.AnyTaken()) continue;
            const int rc = s.WaitForCompletion(kWaitTick);
            if (rc == -EINTR || rc == -ETIME) {
                if (!s.Ask(keepWaiting)) return false;
            } else if (rc < 0 && rc != -EBUSY) {
                // The wait itself was refused (EAGAIN, ENOMEM): the reads taken finish all the
                // same, and their completions arrive without it.
                const timespec pause{0, 1000000};
                ::nanosleep(&pause, nullptr);
            }
            continue;
        }
        if (!finished) continue;
        TState::TRead& r = s.Reads[i];
        done.Tag = r.Tag;
        done.Complete = complete;
        done.Bytes = r.Done;
        done.Error = complete ? 0 : r.Error;
        r.Busy = false;
        r.FinishedHere = false;
        s.Free.push_back(i);
        --FInFlight;
        return true;
    }
}

void TReadQueue::CancelAll() noexcept {
    TState& s = *FState;
    if (!s.Ready || FInFlight == 0) return;
    s.Cancelling = true;
    // Reads the kernel has not taken are dropped with their requests; the others are asked to
    // stop.
    if (s.Threaded) {
        s.DropJobs();
    } else {
        s.FinishUntaken();
        s.AskToStopTaken();
    }
    // A buffered read that is already copying cannot be stopped: wait for every one, so that
    // no buffer is written after the caller released it. What they delivered is dropped.
    TReadDone ignored;
    while (FInFlight > 0 && Reap(ignored, true)) {}
    s.Cancelling = FAbandoned;
}

void TReadQueue::Abandon() noexcept {
    TState& s = *FState;
    FAbandoned = true;
    if (!s.Ready) return;
    s.Cancelling = true;  // for good: nothing of this queue is used any more
    if (FInFlight == 0) return;
    if (s.Threaded) {
        s.DropJobs();  // a thread's read that has begun cannot be stopped: it finishes
        return;
    }
    s.FinishUntaken();
    s.AskToStopTaken();
}

bool TReadQueue::Settle(int waitMs) noexcept {
    TState& s = *FState;
    if (!s.Ready) return true;
    TReadDone ignored;
    bool waited = false;
    while (FInFlight > 0) {
        if (Reap(ignored, false)) continue;
        if (waited || waitMs <= 0) break;
        waited = true;
        if (s.Threaded) {
            s.WaitForFinished(waitMs);
            continue;
        }
        if (s.Waiting() > 0) (void)s.HandOver();
        (void)s.WaitForCompletion(waitMs);
    }
    return FInFlight == 0;
}

unsigned DescriptorsForReadingAhead() noexcept {
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t most = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_cur;
    // Descriptors open now: the entries of /proc/self/fd, less the one that lists them.
    rlim_t open = 16;  // a guess where /proc is not mounted
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        open = 0;
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++open;
        ::closedir(dir);
        if (open > 0) --open;
    }
    const rlim_t reserve = std::max<rlim_t>(kDescriptorReserve, most / 4);
    if (most <= open + reserve) return 0;
    return static_cast<unsigned>(std::min<rlim_t>(most - open - reserve, 1u << 20));
}

// ---- The medium's queue depth ----------------------------------------------------------------

namespace {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The last part of where the link `path` leads; "" when it is no link.
std::string LinkName(const std::string& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    const std::string link(target, static_cast<std::size_t>(n));
    const auto slash = link.rfind('/');
    return slash == std::string::npos ? link : link.substr(slash + 1);
}

// Whether the device that sysfs link `deviceLink` leads to hangs below a USB bus: a folder on
// its resolved path is a USB root hub ("usb" and its bus number, as in .../usb1/1-1/...).
bool BehindUsb(const std::string& deviceLink) {
    char resolved[PATH_MAX];
    if (!::realpath(deviceLink.c_str(), resolved)) return false;
    const std::string path = resolved;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::size_t length = end - start;
        if (length > 3 && path.compare(start, 3, "usb") == 0 &&
            path.find_first_not_of("0123456789", start + 3) >= end)
            return true;
        start = end + 1;
    }
    return false;
}

// The kind of the block device behind sysfs folder `dir` (a link such as /sys/dev/block/8:1).
TMediumKind BlockDeviceKind(const std::string& dir) {
    if (LinkName(dir).rfind("sr", 0) == 0) return TMediumKind::Rotational;  // optical drive
    // A partition has no queue of its own: its disk is the folder above.
    std::string flag = ReadFirstLine(dir + "/queue/rotational");
    if (flag.empty()) flag = ReadFirstLine(dir + "/../queue/rotational");
    if (flag == "0") return TMediumKind::NonRotational;
    if (flag == "1") {
        // virtio_blk leaves the flag at the kernel's default: it says nothing of the storage.
        std::string driver = LinkName(dir + "/device/driver");
        if (driver.empty()) driver = LinkName(dir + "/../device/driver");
        if (driver == "virtio_blk") return TMediumKind::Unreported;
        // Behind USB the flag is no better: many flash sticks answer 1 through usb-storage.
        // A partition has no device link of its own: its disk's is the one above.
        std::string device = dir + "/device";
        if (::access(device.c_str(), F_OK) != 0) device = dir + "/../device";
        if (BehindUsb(device)) return TMediumKind::Unreported;
        return TMediumKind::Rotational;
    }
    return TMediumKind::NoBlockDevice;
}

std::string DeviceNumber(unsigned major, unsigned minor) {
    return std::to_string(major) + ":" + std::to_string(minor);
}

// The source device of the mount whose device number is `number`, from mountinfo lines
// "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [TAGS] - FSTYPE SOURCE SUPEROPTIONS".
std::string MountSource(const std::string& mountInfo, const std::string& number) {
    std::ifstream in(mountInfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device;
        if (!(fields >> id >> parent >> device) || device != number) continue;
        std::string field;
        while (fields >> field && field != "-") {}
        std::string fsType, source;
        if (fields >> fsType >> source) return source;
    }
    return "";
}

}  // namespace

TMediumKind MediumKindOf(const std::string& path, const std::string& sysDevBlock,
                         const std::string& mountInfo) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return TMediumKind::NoBlockDevice;
    unsigned major = ::major(st.st_dev);
    unsigned minor = ::minor(st.st_dev);
    if (major == 0) {
        // An anonymous device: the file system may still sit on a block device (btrfs).
        const std::string source = MountSource(mountInfo, DeviceNumber(major, minor));
        struct stat dev {};
        if (source.empty() || source[0] != '/' || ::stat(source.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode))
            return TMediumKind::NoBlockDevice;
        major = ::major(dev.st_rdev);
        minor = ::minor(dev.st_rdev);
    }
    return BlockDeviceKind(sysDevBlock + "/" + DeviceNumber(major, minor));
}

TQueueDepthSeam SetQueueDepthSeam(TQueueDepthSeam replacement) {
    return std::exchange(GQueueDepthSeam, std::move(replacement));
}

int QueueDepthForMedium(const std::string& path) {
    if (GQueueDepthSeam) return GQueueDepthSeam(path);
    switch (MediumKindOf(path, "/sys/dev/block", "/proc/self/mountinfo")) {
    case TMediumKind::Rotational: return 1;
    case TMediumKind::NonRotational: return kDeepQueue;
    case TMediumKind::NoBlockDevice:
    case TMediumKind::Unreported: break;
    }
    return kModerateQueue;
}

}  // namespace kelvaro::platform
