/* The reference for recording many small files: walks a tree with nftw (one stat per entry,
 * which nftw makes itself) and reads each regular file's samples with pread, feeding them to
 * zlib's crc32(): the least a program can do for the same fingerprints.
 *
 * usage: nftw_reference ROOT [B M]
 * prints: files=N sample_bytes=N crcsum=N elapsed=SECONDS cpu=SECONDS (process CPU time)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "reference_samples.h"

static long long gFiles, gB, gM;
static uint32_t gSum;

static int visit(const char* path, const struct stat* st, int type, struct FTW* ftw) {
    (void)ftw;
    if (type != FTW_F || !S_ISREG(st->st_mode)) return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;
    gSum += samples(fd, st->st_size, gB, gM);
    ++gFiles;
    close(fd);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: %s ROOT [B M]\n", argv[0]);
        return 2;
    }
    gB = argc == 4 ? atoll(argv[2]) : 2097152;
    gM = argc == 4 ? atoll(argv[3]) : 20971520;
    gBuf = malloc((size_t)gB);
    if (!gBuf) return 1;
    start_clocks();
    nftw(argv[1], visit, 64, FTW_PHYS);
    report(gFiles, gSum);
    free(gBuf);
    return 0;
}
