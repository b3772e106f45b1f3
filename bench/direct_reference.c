/* The reference for the full-read benchmark: walks a tree and reads every byte of every
 * regular file, in walk order, with reads of 1 MiB past the page cache (O_DIRECT; buffered
 * where the file system refuses it), DEPTH reads in flight through io_uring (the shape of
 * `fio --direct=1 --iodepth=16 --bs=1M`). Nothing else: no CRC, no list. A buffer slot may be
 * reused while an older read into it is still in flight: the bytes are never looked at.
 *
 * usage: direct_reference ROOT [DEPTH]
 * prints: files=N bytes=N elapsed=SECONDS cpu=SECONDS (process CPU time) bad=N
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <liburing.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define CHUNK (1u << 20)

static struct io_uring gRing;
static unsigned gDepth = 16;
static unsigned char* gBuffer;
static long long gFiles, gBytes, gBad;

static void readFile(const char* path, long long size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_DIRECT);
    if (fd < 0) fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ++gBad;
        return;
    }
    long long next = 0, done = 0, chunks = (size + CHUNK - 1) / CHUNK;
    unsigned inFlight = 0;
    unsigned slot = 0;
    while (done < chunks) {
        while (next < chunks && inFlight < gDepth) {
            struct io_uring_sqe* sqe = io_uring_get_sqe(&gRing);
            if (!sqe) break;
            io_uring_prep_read(sqe, fd, gBuffer + (size_t)(slot % gDepth) * CHUNK, CHUNK, (unsigned long long)next * CHUNK);
            ++slot;
            ++next;
            ++inFlight;
        }
        io_uring_submit(&gRing);
        struct io_uring_cqe* cqe;
        if (io_uring_wait_cqe(&gRing, &cqe) != 0) {
            ++gBad;
            break;
        }
        if (cqe->res < 0) ++gBad;
        else gBytes += cqe->res;
        io_uring_cqe_seen(&gRing, cqe);
        --inFlight;
        ++done;
    }
    /* Any read still in flight after a failed wait finishes before the descriptor goes. */
    while (inFlight > 0) {
        struct io_uring_cqe* cqe;
        if (io_uring_wait_cqe(&gRing, &cqe) != 0) break;
        io_uring_cqe_seen(&gRing, cqe);
        --inFlight;
    }
    close(fd);
    ++gFiles;
}

static int visit(const char* path, const struct stat* st, int type, struct FTW* ftw) {
    (void)ftw;
    if (type == FTW_F && S_ISREG(st->st_mode)) readFile(path, st->st_size);
    return 0;
}

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s ROOT [DEPTH]\n", argv[0]);
        return 2;
    }
    if (argc > 2) gDepth = (unsigned)atoi(argv[2]);
    if (gDepth < 1 || gDepth > 256) gDepth = 16;
    /* The buffer as Kelvaro takes its own: 2 MiB aligned, huge pages asked for, written once
     * before the first read, so that the comparison is of the reading, not of page faults and
     * the pinning of 4 KiB pages. */
    const size_t size = (size_t)gDepth * CHUNK;
    if (io_uring_queue_init(gDepth, &gRing, 0) != 0 || posix_memalign((void**)&gBuffer, 2u << 20, size) != 0)
        return 1;
    madvise(gBuffer, size, MADV_HUGEPAGE);
    memset(gBuffer, 0, size);
    const double start = Now();
    nftw(argv[1], visit, 64, FTW_PHYS | FTW_MOUNT);
    const double elapsed = Now() - start;
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
                       ru.ru_stime.tv_usec / 1e6;
    printf("files=%lld bytes=%lld elapsed=%.6f cpu=%.6f bad=%lld\n", gFiles, gBytes, elapsed, cpu, gBad);
    return 0;
}
