/* The device's reference for sampled verification: walks a tree and reads, per regular file,
 * the same ranges a fingerprint takes (head, middle above M, tail; at most B bytes each), past
 * the page cache (O_DIRECT, offsets and lengths widened to 4 KiB; buffered where the file
 * system refuses it), DEPTH reads in flight through io_uring across files, into one buffer of
 * 2 MiB-aligned huge pages. Nothing else: no CRC, no list, no sorting. The best of its depths
 * is what the device gives.
 *
 * usage: uring_sample_reference ROOT [DEPTH [B M]]
 * prints: files=N sample_bytes=N crcsum=0 elapsed=SECONDS cpu=SECONDS (process CPU time) bad=N
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <liburing.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define ALIGN 4096LL

static struct io_uring gRing;
static unsigned gDepth = 8;
static long long gB = 2097152, gM = 20971520;
static unsigned char* gBuffer;   /* gDepth slots of gB + 2 * ALIGN bytes */
static size_t gSlotSize;
static unsigned* gFreeSlots;     /* stack of free slot numbers */
static unsigned gFree;
static long long gFiles, gBytes, gBad;

/* An open file: its descriptor goes when its last read has come back. */
struct file {
    int fd;
    int pending;
};

/* One read in flight: user_data points at it. */
struct read {
    struct file* file;
    unsigned slot;
    long long want; /* sample bytes this read stands for */
};
static struct read* gReads; /* one per slot */

static void finish(struct io_uring_cqe* cqe) {
    struct read* r = io_uring_cqe_get_data(cqe);
    if (cqe->res < 0) ++gBad;
    else gBytes += r->want;
    io_uring_cqe_seen(&gRing, cqe);
    gFreeSlots[gFree++] = r->slot;
    if (--r->file->pending == 0) {
        close(r->file->fd);
        free(r->file);
    }
}

/* Waits for one read when every slot is taken. */
static unsigned take_slot(void) {
    while (gFree == 0) {
        struct io_uring_cqe* cqe;
        io_uring_submit(&gRing);
        if (io_uring_wait_cqe(&gRing, &cqe) != 0) {
            fprintf(stderr, "io_uring_wait_cqe failed\n");
            exit(1);
        }
        finish(cqe);
    }
    return gFreeSlots[--gFree];
}

static void queue(struct file* f, int direct, long long offset, long long count) {
    long long from = offset, length = count;
    if (direct) {
        from = offset / ALIGN * ALIGN;
        length = (offset + count - from + ALIGN - 1) / ALIGN * ALIGN;
    }
    const unsigned slot = take_slot();
    struct io_uring_sqe* sqe = io_uring_get_sqe(&gRing);
    if (!sqe) {
        io_uring_submit(&gRing);
        sqe = io_uring_get_sqe(&gRing);
    }
    struct read* r = &gReads[slot];
    r->file = f;
    r->slot = slot;
    r->want = count;
    ++f->pending;
    io_uring_prep_read(sqe, f->fd, gBuffer + (size_t)slot * gSlotSize, (unsigned)length, (unsigned long long)from);
    io_uring_sqe_set_data(sqe, r);
    /* At depth 1 each read goes at once; deeper, the ring takes what the walk finds. */
    if (gDepth == 1) io_uring_submit(&gRing);
}

static int visit(const char* path, const struct stat* st, int type, struct FTW* ftw) {
    (void)ftw;
    if (type != FTW_F || !S_ISREG(st->st_mode)) return 0;
    int direct = 1;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_DIRECT);
    if (fd < 0) {
        direct = 0;
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (fd < 0) {
        ++gBad;
        return 0;
    }
    ++gFiles;
    const long long s = st->st_size;
    if (s == 0) {
        close(fd);
        return 0;
    }
    struct file* f = malloc(sizeof *f);
    if (!f) exit(1);
    f->fd = fd;
    f->pending = 1; /* held by the walk until every read is queued */
    queue(f, direct, 0, s < gB ? s : gB);
    if (gB < s) {
        if (gM < s) queue(f, direct, s / 2 - gB / 2, gB);
        queue(f, direct, s - gB, gB);
    }
    if (--f->pending == 0) {
        close(fd);
        free(f);
    }
    return 0;
}

static double clock_seconds(clockid_t id) {
    struct timespec ts;
    clock_gettime(id, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3 && argc != 5) {
        fprintf(stderr, "usage: %s ROOT [DEPTH [B M]]\n", argv[0]);
        return 2;
    }
    if (argc >= 3) gDepth = (unsigned)atoi(argv[2]);
    if (gDepth < 1 || gDepth > 1024) gDepth = 8;
    if (argc == 5) {
        gB = atoll(argv[3]);
        gM = atoll(argv[4]);
    }
    gSlotSize = (size_t)((gB + 2 * ALIGN + ALIGN - 1) / ALIGN * ALIGN);
    const size_t size = ((size_t)gDepth * gSlotSize + (2u << 20) - 1) / (2u << 20) * (2u << 20);
    if (io_uring_queue_init(gDepth < 8 ? 8 : gDepth, &gRing, 0) != 0 ||
        posix_memalign((void**)&gBuffer, 2u << 20, size) != 0)
        return 1;
    /* Huge pages, touched once before the clock starts, as Kelvaro's own buffers. */
    madvise(gBuffer, size, MADV_HUGEPAGE);
    memset(gBuffer, 0, size);
    gFreeSlots = calloc(gDepth, sizeof *gFreeSlots);
    gReads = calloc(gDepth, sizeof *gReads);
    if (!gFreeSlots || !gReads) return 1;
    for (unsigned i = 0; i < gDepth; ++i) gFreeSlots[gFree++] = gDepth - 1 - i;
    const double wall0 = clock_seconds(CLOCK_MONOTONIC), cpu0 = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    nftw(argv[1], visit, 64, FTW_PHYS | FTW_MOUNT);
    io_uring_submit(&gRing);
    while (gFree < gDepth) {
        struct io_uring_cqe* cqe;
        if (io_uring_wait_cqe(&gRing, &cqe) != 0) return 1;
        finish(cqe);
    }
    const double cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = clock_seconds(CLOCK_MONOTONIC) - wall0;
    printf("files=%lld sample_bytes=%lld crcsum=0 elapsed=%.6f cpu=%.6f bad=%lld\n", gFiles, gBytes, wall, cpu, gBad);
    return 0;
}
