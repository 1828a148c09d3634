/* How long one small durable write takes on the disk the benchmarks use: a
 * block written into a file and fdatasync'ed, many times over; prints the
 * median in milliseconds. A bulk run that never lets the server take a
 * message before the outcome of the one before is on disk waits at least
 * this long per message, so it bounds the run's rate.
 *
 *   fsync_latency FOLDER [COUNT]
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int byValue(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const int count = argc > 2 ? atoi(argv[2]) : 2000;
    if (count <= 0)
        return 2;
    char path[4096];
    snprintf(path, sizeof path, "%s/fsync-latency.bin", argv[1]);
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        perror(path);
        return 1;
    }
    char block[4096];
    memset(block, 'x', sizeof block);
    double* took = calloc((size_t)count, sizeof *took);
    if (!took)
        return 1;
    for (int i = 0; i < count; ++i) {
        const double t0 = nowMs();
        if (pwrite(fd, block, sizeof block, (off_t)(i % 64) * (off_t)sizeof block) != (ssize_t)sizeof block
            || fdatasync(fd) != 0) {
            perror(path);
            return 1;
        }
        took[i] = nowMs() - t0;
    }
    close(fd);
    unlink(path);
    qsort(took, (size_t)count, sizeof *took, byValue);
    printf("fdatasync_ms %.3f\n", took[count / 2]);
    free(took);
    return 0;
}
