// A disk that is slow to make writes durable, as a busy or worn disk is: loaded into a program
// with LD_PRELOAD, it delays each fsync and fdatasync of a file whose path begins with
// FD_SLOW_DISK_PATH (a folder, or a file together with the temporary files written beside it) by
// FD_SLOW_DISK_MS milliseconds (on the calling thread, as the disk would hold it) before the real
// call. Other files and programs without the variables are untouched. Work that makes a file
// durable on a thread that must stay responsive then shows as a hold on any machine.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long delayMs(void)
{
    const char *text = getenv("FD_SLOW_DISK_MS");
    return text ? strtol(text, NULL, 10) : 0;
}

static int onSlowPath(int fd)
{
    const char *prefix = getenv("FD_SLOW_DISK_PATH");
    if (!prefix || !*prefix)
        return 0;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = 0;
    return strncmp(path, prefix, strlen(prefix)) == 0;
}

static void holdFor(int fd)
{
    const long ms = delayMs();
    if (ms <= 0 || !onSlowPath(fd))
        return;
    const int saved = errno;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    // A signal does not shorten the disk's time.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
    errno = saved;
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    holdFor(fd);
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    holdFor(fd);
    return real(fd);
}
