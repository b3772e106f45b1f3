/* What both C references do with an open file: pread the samples a fingerprint takes (head,
 * middle above M, tail; at most B bytes each) and feed them to zlib's crc32(); and how they
 * time their walk and report it. */
#ifndef KELVARO_BENCH_REFERENCE_SAMPLES_H
#define KELVARO_BENCH_REFERENCE_SAMPLES_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

static long long gBytes;     /* sample bytes read */
static unsigned char* gBuf;  /* B bytes */

static uint32_t sample(int fd, long long count, long long offset) {
    long long done = 0;
    while (done < count) {
        ssize_t n = pread(fd, gBuf + done, (size_t)(count - done), offset + done);
        if (n <= 0) return 0;
        done += n;
    }
    gBytes += count;
    return (uint32_t)crc32(0L, gBuf, (uInt)count);
}

/* The sum of the three CRCs of a file of `s` bytes. */
static uint32_t samples(int fd, long long s, long long b, long long m) {
    uint32_t h, mid, t;
    h = sample(fd, s < b ? s : b, 0);
    if (b < s) {
        mid = m < s ? sample(fd, b, s / 2 - b / 2) : h;
        t = sample(fd, b, s - b);
    } else {
        mid = t = h;
    }
    return h + mid + t;
}

static struct timespec gWall0, gCpu0;

/* Starts the clocks: the wall clock and the process's CPU time. */
static void start_clocks(void) {
    clock_gettime(CLOCK_MONOTONIC, &gWall0);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &gCpu0);
}

static double seconds_since(const struct timespec* from, const struct timespec* to) {
    return (double)(to->tv_sec - from->tv_sec) + (double)(to->tv_nsec - from->tv_nsec) / 1e9;
}

/* Stops the clocks and prints files=N sample_bytes=N crcsum=N elapsed=SECONDS cpu=SECONDS. */
static void report(long long files, uint32_t sum) {
    struct timespec wall1, cpu1;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    clock_gettime(CLOCK_MONOTONIC, &wall1);
    printf("files=%lld sample_bytes=%lld crcsum=%u elapsed=%.6f cpu=%.6f\n", files, gBytes, sum,
           seconds_since(&gWall0, &wall1), seconds_since(&gCpu0, &cpu1));
}

#endif
