/* What both C references do with an open file: pread the samples a fingerprint takes (head,
 * middle above M, tail; at most B bytes each) and feed them to zlib's crc32(). */
#ifndef KELVARO_BENCH_REFERENCE_SAMPLES_H
#define KELVARO_BENCH_REFERENCE_SAMPLES_H

#include <stdint.h>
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

#endif
