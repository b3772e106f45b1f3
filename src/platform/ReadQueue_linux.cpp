#include "platform/ReadQueue.h"

#include <liburing.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/FileHandle.h"

namespace kelvaro::platform {
namespace {

int GMediumDepthForTesting = 0;

// The user_data of cancel requests; reads carry their slot number.
constexpr std::uint64_t kCancelData = ~std::uint64_t{0};

}  // namespace

struct TReadQueue::TState {
    struct TRead {
        std::uint64_t Tag = 0;
        int Fd = -1;
        unsigned char* Buffer = nullptr;
        std::size_t Count = 0;
        std::size_t Done = 0;
        std::int64_t Offset = 0;
        bool Busy = false;
    };

    io_uring Ring {};
    bool Ready = false;
    bool Cancelling = false;  // results are discarded: nothing is continued
    unsigned Unsubmitted = 0;
    std::vector<TRead> Reads;      // one per possible read in flight
    std::vector<unsigned> Free;    // indices of idle entries in Reads

    // Queues the rest of read `i`. Only fails when the ring has no free entry, which the
    // in-flight limit rules out.
    // The rest of read `r` by positioned reads (through the test seam), short reads
    // continued and EINTR retried until its count, end of file or an error.
    static bool FinishByPread(TRead& r) noexcept {
        const TPreadFunction pread = CurrentPreadForTesting();
        while (r.Done < r.Count) {
            const ssize_t n = pread(r.Fd, r.Buffer + r.Done, r.Count - r.Done,
                                    static_cast<off_t>(r.Offset + static_cast<std::int64_t>(r.Done)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            r.Done += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool Queue(unsigned i) noexcept {
        io_uring_sqe* sqe = io_uring_get_sqe(&Ring);
        if (!sqe) {
            io_uring_submit(&Ring);
            Unsubmitted = 0;
            sqe = io_uring_get_sqe(&Ring);
            if (!sqe) return false;
        }
        TRead& r = Reads[i];
        io_uring_prep_read(sqe, r.Fd, r.Buffer + r.Done, static_cast<unsigned>(r.Count - r.Done),
                           static_cast<std::uint64_t>(r.Offset) + r.Done);
        io_uring_sqe_set_data64(sqe, i);
        ++Unsubmitted;
        return true;
    }
};

TReadQueue::TReadQueue(unsigned depth) : FState(std::make_unique<TState>()), FDepth(depth) {
    if (depth == 0) return;
    // Twice the entries of the reads in flight: room for a cancel request beside each read.
    if (io_uring_queue_init(2 * depth, &FState->Ring, 0) != 0) return;
    FState->Ready = true;
    FState->Reads.resize(depth);
    FState->Free.reserve(depth);
    for (unsigned i = depth; i-- > 0;) FState->Free.push_back(i);
}

TReadQueue::~TReadQueue() {
    if (!FState->Ready) return;
    CancelAll();
    io_uring_queue_exit(&FState->Ring);
}

bool TReadQueue::Ready() const noexcept { return FState->Ready; }

unsigned TReadQueue::Unsubmitted() const noexcept { return FState->Unsubmitted; }

bool TReadQueue::Submit(std::uint64_t tag, int fd, void* buffer, std::size_t count,
                        std::int64_t offset) noexcept {
    TState& s = *FState;
    if (!s.Ready || s.Free.empty() || count == 0 || offset < 0 || count > 0x7FFFF000u) return false;
    const unsigned i = s.Free.back();
    TState::TRead& r = s.Reads[i];
    r = TState::TRead{tag, fd, static_cast<unsigned char*>(buffer), count, 0, offset, true};
    if (!s.Queue(i)) {
        r.Busy = false;
        return false;
    }
    s.Free.pop_back();
    ++FInFlight;
    return true;
}

void TReadQueue::Flush() noexcept {
    TState& s = *FState;
    if (s.Ready && s.Unsubmitted > 0) {
        io_uring_submit(&s.Ring);
        s.Unsubmitted = 0;
    }
}

bool TReadQueue::Reap(TReadDone& done, bool wait) noexcept {
    TState& s = *FState;
    if (!s.Ready) return false;
    for (;;) {
        if (FInFlight == 0) return false;
        // A finished read is taken without a system call; only a wait hands the queued
        // reads over first.
        io_uring_cqe* cqe = nullptr;
        int rc = io_uring_peek_cqe(&s.Ring, &cqe);
        if (rc != 0 || !cqe) {
            if (!wait) return false;
            Flush();
            rc = io_uring_wait_cqe(&s.Ring, &cqe);
            if (rc != 0 || !cqe) continue;  // interrupted (EINTR) and the like: ask again
        }
        const std::uint64_t data = io_uring_cqe_get_data64(cqe);
        int res = cqe->res;
        io_uring_cqe_seen(&s.Ring, cqe);
        if (data == kCancelData || data >= s.Reads.size() || !s.Reads[data].Busy) continue;
        const auto i = static_cast<unsigned>(data);
        TState::TRead& r = s.Reads[i];

        // A test that replaced the positioned read (FileHandle.h) decides what this read
        // delivers: it is asked for the same bytes, into the same buffer.
        const TPreadFunction pread = CurrentPreadForTesting();
        if (pread != &::pread && res != -ECANCELED && !s.Cancelling) {
            const ssize_t n = pread(r.Fd, r.Buffer + r.Done, r.Count - r.Done,
                                    static_cast<off_t>(r.Offset + static_cast<std::int64_t>(r.Done)));
            res = n < 0 ? -errno : static_cast<int>(n);
        }

        bool finished = true;
        bool complete = false;
        if (s.Cancelling) {
            // discarded
        } else if (res == -EINTR || res == -EAGAIN) {
            // Finished here, one positioned read at a time, as the synchronous path does.
            complete = TState::FinishByPread(r);
        } else if (res > 0) {
            r.Done += static_cast<std::size_t>(res);
            complete = r.Done >= r.Count;
            if (!complete) finished = !s.Queue(i);  // a short read is continued
        }
        // res == 0: end of file; res < 0: a read error or a cancel. Either way short.
        if (!finished) continue;
        done.Tag = r.Tag;
        done.Complete = complete;
        r.Busy = false;
        s.Free.push_back(i);
        --FInFlight;
        return true;
    }
}

void TReadQueue::CancelAll() noexcept {
    TState& s = *FState;
    if (!s.Ready || FInFlight == 0) return;
    for (unsigned i = 0; i < s.Reads.size(); ++i) {
        if (!s.Reads[i].Busy) continue;
        io_uring_sqe* sqe = io_uring_get_sqe(&s.Ring);
        if (!sqe) {
            io_uring_submit(&s.Ring);
            sqe = io_uring_get_sqe(&s.Ring);
            if (!sqe) break;  // the reads still finish; the wait below takes them
        }
        io_uring_prep_cancel64(sqe, i, 0);
        io_uring_sqe_set_data64(sqe, kCancelData);
    }
    io_uring_submit(&s.Ring);
    s.Unsubmitted = 0;
    // A buffered read that is already copying cannot be stopped: wait for every one, so that
    // no buffer is written after the caller released it. What they delivered is dropped.
    s.Cancelling = true;
    TReadDone ignored;
    while (FInFlight > 0 && Reap(ignored, true)) {}
    s.Cancelling = false;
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
        return driver == "virtio_blk" ? TMediumKind::Unreported : TMediumKind::Rotational;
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

void SetMediumQueueDepthForTesting(int depth) noexcept { GMediumDepthForTesting = depth > 0 ? depth : 0; }

int QueueDepthForMedium(const std::string& path) {
    if (GMediumDepthForTesting > 0) return GMediumDepthForTesting;
    switch (MediumKindOf(path, "/sys/dev/block", "/proc/self/mountinfo")) {
    case TMediumKind::Rotational: return 1;
    case TMediumKind::NonRotational: return kDeepQueue;
    case TMediumKind::NoBlockDevice:
    case TMediumKind::Unreported: break;
    }
    return kModerateQueue;
}

}  // namespace kelvaro::platform
