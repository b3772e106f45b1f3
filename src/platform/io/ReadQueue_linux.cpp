// The read queue's io_uring backend: the reads go into a ring of requests that the kernel
// takes and answers; one thread hands them over and reaps them, none blocks in a read.
#include <liburing.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/io/FileHandle.h"
#include "platform/io/ReadQueueBackend.h"

namespace kelvaro::platform {
namespace {

TRingSetupSeam GRingSetupSeam;

// The user_data of requests whose completion means nothing: cancels, and reads that were
// finished here instead and whose request was turned into a no-op.
constexpr std::uint64_t kIgnoredData = ~std::uint64_t{0};
// Hand-overs refused in a row before the reads not taken are finished here.
constexpr int kMostRefusals = 4;

bool RetryLater(int error) {
    return error == EINTR || error == EAGAIN || error == ENOMEM || error == ENOBUFS;
}

class TRingBackend final : public readqueue::TBackend {
public:
    TRingBackend() = default;
    ~TRingBackend() override {
        if (FDepth > 0) io_uring_queue_exit(&Ring);
    }
    TRingBackend(const TRingBackend&) = delete;
    TRingBackend& operator=(const TRingBackend&) = delete;

    // Twice the entries of the reads in flight: room for a cancel request beside each read.
    // Short of memory (locked memory on older kernels), a smaller ring is tried. False when
    // the system gives none.
    bool SetUp(unsigned depth) noexcept {
        for (unsigned d = depth; d > 0; d /= 2) {
            const int refused = GRingSetupSeam ? GRingSetupSeam() : 0;
            io_uring_params params {};
            const int rc = refused < 0 ? refused : io_uring_queue_init_params(2 * d, &Ring, &params);
            if (rc == 0) {
                RingFeatures = params.features;
                FDepth = d;
                break;
            }
            if ((rc != -ENOMEM && rc != -EAGAIN) || d <= 2) break;
        }
        if (FDepth == 0) return false;
        try {
            Reads.resize(FDepth);
            Free.reserve(FDepth);
            Here.reserve(FDepth);
            Staged.reserve(FDepth);
        } catch (...) {
            // Without room for its reads the ring is of no use: the queue is not Ready.
            io_uring_queue_exit(&Ring);
            FDepth = 0;
            return false;
        }
        for (unsigned i = FDepth; i-- > 0;) Free.push_back(i);
        return true;
    }

    TReadBackend Kind() const noexcept override { return TReadBackend::IoUring; }
    unsigned Depth() const noexcept override { return FDepth; }
    unsigned Unsubmitted() const noexcept override { return Waiting(); }

    bool Submit(const readqueue::TRequest& request) noexcept override {
        const unsigned i = Free.back();
        TRead& r = Reads[i];
        r = TRead{};
        static_cast<readqueue::TRequest&>(r) = request;
        r.Busy = true;
        Queue(i);
        Free.pop_back();
        return true;
    }

    void SetSubmitAsync(bool async) noexcept override { SubmitAsync = async; }

    void Flush() noexcept override {
        if (Waiting() > 0) (void)HandOver();
    }

    bool Reap(TReadDone& done, bool wait, unsigned, const readqueue::TKeepWaiting& keepWaiting) noexcept override;

    void Discard() noexcept override {
        Cancelling = true;
        // Reads the kernel has not taken are dropped with their requests; the others are
        // asked to stop.
        FinishUntaken();
        AskToStopTaken();
    }

    void StopDiscarding() noexcept override { Cancelling = false; }

    void WaitForFinished(int ms) noexcept override {
        if (Waiting() > 0) (void)HandOver();
        (void)WaitForCompletion(ms);
    }

private:
    struct TRead : readqueue::TRequest {
        // Its request once written into the ring: the entry and its number among all entries
        // taken from the ring. The entry stays ours until the kernel has taken it.
        io_uring_sqe* Request = nullptr;
        unsigned Position = 0;
        bool Staged = false;  // queued here, not yet written into the ring
        bool Busy = false;
        bool FinishedHere = false;  // finished by positioned reads; waits for Reap
        bool CompleteHere = false;
    };

    // Spoken to through liburing's functions only: its fields are the library's own and
    // change between releases (how the submission queue is laid out, for one).
    io_uring Ring {};
    unsigned RingFeatures = 0;  // what the kernel said it offers at setup
    unsigned FDepth = 0;
    bool SubmitAsync = true;    // see TReadQueue::SetSubmitAsync
    // Entries taken from the ring with io_uring_get_sqe, counted from setup on; less those
    // still waiting in the ring, this is how many the kernel has taken, in order.
    unsigned EntriesUsed = 0;
    // Reads queued and not yet written into the ring, in order. They go into the ring at a
    // hand-over, as many as it is to offer, so that a short count can be asked for.
    std::vector<unsigned> Staged;
    bool Cancelling = false;  // results are discarded: nothing is continued
    int Refusals = 0;         // hand-overs refused in a row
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
        const TReadTargetSeam& target = readqueue::ReadTargetSeam();
        const int fd = target ? target(r.Fd) : r.Fd;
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
        if (const TSubmitSeam& seam = readqueue::SubmitSeam()) {
            const int answer = seam(waiting);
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

    // Every read whose request the kernel has not taken is finished here, one positioned read
    // at a time; its request becomes a no-op, so that a later hand-over cannot write into a
    // buffer that is given back by then. Only this thread hands requests over, so the kernel
    // does not look at them meanwhile.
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

    // The rest of read `r` by positioned reads through the test seam.
    static bool FinishByPread(TRead& r) noexcept { return readqueue::ReadRestThroughSeam(r); }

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
};

bool TRingBackend::Reap(TReadDone& done, bool wait, unsigned, const readqueue::TKeepWaiting& keepWaiting) noexcept {
    for (;;) {
        if (wait && !Ticker.AskIfDue(keepWaiting)) return false;
        bool finished = false;
        bool complete = false;
        unsigned i = 0;
        io_uring_cqe* cqe = nullptr;
        if (!Here.empty()) {
            // A read finished here, one positioned read at a time.
            i = Here.back();
            Here.pop_back();
            finished = true;
            complete = Reads[i].CompleteHere;
        } else if (io_uring_peek_cqe(&Ring, &cqe) == 0 && cqe) {
            // A finished read is taken without a system call.
            const std::uint64_t data = io_uring_cqe_get_data64(cqe);
            int res = cqe->res;
            io_uring_cqe_seen(&Ring, cqe);
            if (data == kIgnoredData || data >= Reads.size() || !Reads[data].Busy ||
                Reads[data].FinishedHere)
                continue;
            i = static_cast<unsigned>(data);
            TRead& r = Reads[i];

            // A test that replaced the positioned read (FileHandle.h) decides what this read
            // delivers: it is asked for the same bytes, into the same buffer.
            if (PreadSeamSet() && res != -ECANCELED && !Cancelling) {
                const ssize_t n = PositionedRead(r.Fd, r.Buffer + r.Done, r.Count - r.Done,
                                                 static_cast<off_t>(r.Offset + static_cast<std::int64_t>(r.Done)));
                res = n < 0 ? -errno : static_cast<int>(n);
            }

            finished = true;
            if (Cancelling) {
                // discarded
            } else if (res < 0 && (RetryLater(-res) || res == -ECANCELED)) {
                // Refused for now (or cancelled by no one here): finished one positioned read
                // at a time, as the synchronous path reads.
                complete = FinishByPread(r);
            } else if (res > 0) {
                r.Done += static_cast<std::size_t>(res);
                complete = r.Done >= r.Count;
                // A short read is continued, through the ring or, when it has no room, here,
                // unless the caller has what it needs.
                if (!complete && r.Done < r.Enough) {
                    Queue(i);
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
            if (!HandOver() && (!AnyTaken() || Refusals >= kMostRefusals)) FinishUntaken();
            if (!Here.empty() || !AnyTaken()) continue;
            const int rc = WaitForCompletion(TReadQueue::kWaitTick);
            if (rc == -EINTR || rc == -ETIME) {
                if (!Ticker.Ask(keepWaiting)) return false;
            } else if (rc < 0 && rc != -EBUSY) {
                // The wait itself was refused (EAGAIN, ENOMEM): the reads taken finish all the
                // same, and their completions arrive without it.
                const timespec pause{0, 1000000};
                ::nanosleep(&pause, nullptr);
            }
            continue;
        }
        if (!finished) continue;
        TRead& r = Reads[i];
        done = r.Result(complete);
        r.Busy = false;
        r.FinishedHere = false;
        Free.push_back(i);
        return true;
    }
}

}  // namespace

TRingSetupSeam SetRingSetupSeam(TRingSetupSeam replacement) {
    return std::exchange(GRingSetupSeam, std::move(replacement));
}

std::unique_ptr<readqueue::TBackend> readqueue::MakeRingBackend(unsigned depth) noexcept {
    return MadeAndSetUp<TRingBackend>(depth);
}

}  // namespace kelvaro::platform
