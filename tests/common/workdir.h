// A folder of its own for one test program's files, removed when the
// program ends.
#ifndef VLM_TESTS_WORKDIR_H
#define VLM_TESTS_WORKDIR_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace vlmtest {

// prefix + the process id, under the system's temporary folder.
inline std::filesystem::path makeWorkDir(const std::string &prefix) {
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
}

class RemoveFolderAtEnd : public testing::Environment {
  public:
    explicit RemoveFolderAtEnd(std::filesystem::path dir) : dir_(std::move(dir)) {}
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

  private:
    std::filesystem::path dir_;
};

} // namespace vlmtest

#endif
