/* A power cut for tests: loaded with LD_PRELOAD, it copies a file at every
 * fsync/fdatasync of it, so that the copies hold exactly what a power cut
 * could not take away. Killing the process and keeping only the copies is
 * the worst a power cut allows.
 *
 *   FSYNC_COPY_WATCH  files whose path starts with this are copied
 *   FSYNC_COPY_DIR    the copies go here, under the file's own name
 *
 * A copy is written beside its final name and renamed into place, so a kill
 * in the middle of copying leaves the previous copy whole. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void copyAt(int fd)
{
    const char* watch = getenv("FSYNC_COPY_WATCH");
    const char* dir = getenv("FSYNC_COPY_DIR");
    if (!watch || !dir || !*watch)
        return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return;
    path[n] = '\0';
    if (strncmp(path, watch, strlen(watch)) != 0)
        return;
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    char part[PATH_MAX], final[PATH_MAX];
    snprintf(part, sizeof part, "%s/.%s.part", dir, name);
    snprintf(final, sizeof final, "%s/%s", dir, name);
    const int out = open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    char buffer[65536];
    off_t at = 0;
    int ok = 1;
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got < 0) {
            ok = 0;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(out, buffer + done, (size_t)(got - done));
            if (put <= 0) {
                ok = 0;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
        at += got;
    }
    close(out);
    if (ok)
        rename(part, final);
    else
        unlink(part);
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    copyAt(fd);
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    copyAt(fd);
    return real(fd);
}
