/* The reference for the runs benchmark: walks a tree and, per regular file, preads the same
 * samples as a fingerprint (head, middle above M, tail; at most B bytes each) and feeds them
 * to zlib's crc32(). Nothing else: no list, no sorting, no messages.
 *
 * usage: sample_reference ROOT [B M [K N]]
 *   K N: read only every N-th file, starting with the K-th (0-based) in walk order, so that N
 *   processes started with K = 0..N-1 share the tree's reads between them.
 * prints: files=N sample_bytes=N crcsum=N elapsed=SECONDS cpu=SECONDS (process CPU time)
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "reference_samples.h"

static long long gFiles, gSeen;
static long long gPart, gParts = 1;
static uint32_t gSum;

static void file(const char* path, long long b, long long m) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    gSum += samples(fd, st.st_size, b, m);
    ++gFiles;
    close(fd);
}

static void walk(const char* dir, long long b, long long m) {
    DIR* d = opendir(dir);
    if (!d) return;
    struct dirent* e;
    char path[4096];
    while ((e = readdir(d)) != NULL) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (lstat(path, &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) walk(path, b, m);
        else if (type == DT_REG && gSeen++ % gParts == gPart) file(path, b, m);
    }
    closedir(d);
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4 && argc != 6) {
        fprintf(stderr, "usage: %s ROOT [B M [K N]]\n", argv[0]);
        return 2;
    }
    if (argc == 6) {
        gPart = atoll(argv[4]);
        gParts = atoll(argv[5]);
        if (gParts < 1 || gPart < 0 || gPart >= gParts) return 2;
    }
    long long b = argc >= 4 ? atoll(argv[2]) : 2097152;
    long long m = argc >= 4 ? atoll(argv[3]) : 20971520;
    gBuf = malloc((size_t)b);
    if (!gBuf) return 1;
    start_clocks();
    walk(argv[1], b, m);
    report(gFiles, gSum);
    free(gBuf);
    return 0;
}
