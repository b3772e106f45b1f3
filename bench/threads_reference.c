/* The many-threads reference for trees of small files: THREADS threads share the tree's
 * folders (each takes the next folder not yet listed, lists it, hands its subfolders back and
 * reads its files: open, fstat, pread of the samples a fingerprint takes, close) and feed the
 * samples to zlib's crc32(). The device gets as many opens and reads at once as there are
 * threads; nothing else is done: no list, no sorting, no order.
 *
 * usage: threads_reference ROOT [THREADS [B M]]
 * prints: files=N sample_bytes=N crcsum=N elapsed=SECONDS cpu=SECONDS (process CPU time) bad=0
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

static long long gB = 2097152, gM = 20971520;

static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gWork = PTHREAD_COND_INITIALIZER;
static char** gDirs;      /* folders waiting to be listed */
static size_t gCount, gCap;
static int gBusy;         /* threads listing a folder: they may hand back more */
static long long gFiles, gBytes;
static uint32_t gSum;

static void push(char* dir) {
    if (gCount == gCap) {
        gCap = gCap ? gCap * 2 : 1024;
        gDirs = realloc(gDirs, gCap * sizeof *gDirs);
        if (!gDirs) exit(1);
    }
    gDirs[gCount++] = dir;
}

struct worker {
    unsigned char* buf;
    long long files, bytes;
    uint32_t sum;
};

static uint32_t sample(struct worker* w, int fd, long long count, long long offset) {
    long long done = 0;
    while (done < count) {
        ssize_t n = pread(fd, w->buf + done, (size_t)(count - done), offset + done);
        if (n <= 0) return 0;
        done += n;
    }
    w->bytes += count;
    return (uint32_t)crc32(0L, w->buf, (uInt)count);
}

static void read_file(struct worker* w, int dirFd, const char* name) {
    int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const long long s = st.st_size;
        uint32_t h = sample(w, fd, s < gB ? s : gB, 0), mid = h, t = h;
        if (gB < s) {
            if (gM < s) mid = sample(w, fd, gB, s / 2 - gB / 2);
            t = sample(w, fd, gB, s - gB);
        }
        w->sum += h + mid + t;
        ++w->files;
    }
    close(fd);
}

static void list(struct worker* w, char* dir) {
    DIR* d = opendir(dir);
    if (!d) return;
    const int dirFd = dirfd(d);
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            const size_t n = strlen(dir) + strlen(e->d_name) + 2;
            char* sub = malloc(n);
            if (!sub) exit(1);
            snprintf(sub, n, "%s/%s", dir, e->d_name);
            pthread_mutex_lock(&gLock);
            push(sub);
            pthread_cond_signal(&gWork);
            pthread_mutex_unlock(&gLock);
        } else if (type == DT_REG) {
            read_file(w, dirFd, e->d_name);
        }
    }
    closedir(d);
}

static void* run(void* arg) {
    struct worker* w = arg;
    pthread_mutex_lock(&gLock);
    for (;;) {
        while (gCount == 0 && gBusy > 0) pthread_cond_wait(&gWork, &gLock);
        if (gCount == 0) break; /* nothing waits and nobody can hand back more */
        char* dir = gDirs[--gCount];
        ++gBusy;
        pthread_mutex_unlock(&gLock);
        list(w, dir);
        free(dir);
        pthread_mutex_lock(&gLock);
        if (--gBusy == 0 && gCount == 0) pthread_cond_broadcast(&gWork);
    }
    gFiles += w->files;
    gBytes += w->bytes;
    gSum += w->sum;
    pthread_mutex_unlock(&gLock);
    return NULL;
}

static double clock_seconds(clockid_t id) {
    struct timespec ts;
    clock_gettime(id, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3 && argc != 5) {
        fprintf(stderr, "usage: %s ROOT [THREADS [B M]]\n", argv[0]);
        return 2;
    }
    int threads = argc >= 3 ? atoi(argv[2]) : 16;
    if (threads < 1 || threads > 256) threads = 16;
    if (argc == 5) {
        gB = atoll(argv[3]);
        gM = atoll(argv[4]);
    }
    pthread_t ids[256];
    struct worker workers[256];
    const double wall0 = clock_seconds(CLOCK_MONOTONIC), cpu0 = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    push(strdup(argv[1]));
    for (int i = 0; i < threads; ++i) {
        memset(&workers[i], 0, sizeof workers[i]);
        workers[i].buf = malloc((size_t)gB);
        if (!workers[i].buf || pthread_create(&ids[i], NULL, run, &workers[i]) != 0) return 1;
    }
    for (int i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
    const double cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = clock_seconds(CLOCK_MONOTONIC) - wall0;
    printf("files=%lld sample_bytes=%lld crcsum=%u elapsed=%.6f cpu=%.6f bad=0\n", gFiles, gBytes, gSum, wall, cpu);
    for (int i = 0; i < threads; ++i) free(workers[i].buf);
    free(gDirs);
    return 0;
}
