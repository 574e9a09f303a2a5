// Shell commands and files for the tests that drive vlmrender and ffmpeg:
// a command's status and output, a process started without waiting, a whole
// file, a fresh folder per test.
#ifndef VLM_TESTS_SHELLRUN_H
#define VLM_TESTS_SHELLRUN_H

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

extern char **environ;

namespace vlmtest {

struct ShellResult {
    int status = -1;
    std::string output; // stdout and stderr
};

// Runs a shell command line with stdin from /dev/null: its exit status (128
// + the signal for one that was killed) and what it printed.
// Starts args[0] (a path) with the arguments and this environment, without
// waiting: its process id, or -1 when it cannot be started.
inline pid_t startProcess(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

inline ShellResult runShell(const std::string &command) {
    ShellResult r;
    FILE *p = popen(("( " + command + " ) </dev/null 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

inline std::string readWholeFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A fresh folder for one test (prefix, process id and name under the
// system's temporary folder), removed when the test ends.
class TestFolder {
  public:
    TestFolder(const std::string &prefix, const std::string &name)
        : path_((std::filesystem::temp_directory_path() /
                 (prefix + std::to_string(::getpid()) + "_" + name))
                    .string()) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestFolder(const TestFolder &) = delete;
    TestFolder &operator=(const TestFolder &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

} // namespace vlmtest

#endif
