#include "workerfork.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vlmrender {

namespace {

// The descriptors open in this process, read before any is closed.
std::vector<int> openDescriptors() {
    std::vector<int> fds;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return fds;
    const int own = dirfd(dir);
    while (const dirent *e = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end != e->d_name && *end == 0 && fd != own)
            fds.push_back(static_cast<int>(fd));
    }
    closedir(dir);
    return fds;
}

} // namespace

bool runsOneThread() {
    DIR *dir = opendir("/proc/self/task");
    if (!dir)
        return false;
    int threads = 0;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            ++threads;
    closedir(dir);
    return threads == 1;
}

bool becomeForkedWorker(pid_t parent, int orders, int errors, int records, int beats, int recordsFd,
                        int beatsFd) {
    // Stop with the parent, whatever ends it, also if it ended already.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
        errno = ESRCH;
        return false;
    }
    // The pipes' ends lie above the descriptors they go to (workers.cpp
    // makes them so), so no dup2 here overwrites a later one's source.
    if (dup2(orders, 0) < 0 || dup2(errors, 2) < 0 || dup2(records, recordsFd) < 0 ||
        dup2(beats, beatsFd) < 0)
        return false;
    for (const int fd : openDescriptors()) {
        if (fd == 0 || fd == 1 || fd == 2 || fd == recordsFd || fd == beatsFd)
            continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) != 0)
            close(fd);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    return sigaction(SIGPIPE, &dfl, nullptr) == 0;
}

} // namespace vlmrender
