#pragma once
// A scratch working folder for the benchmarks that write files.
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace k2bench {

// A fresh folder under the temporary directory, named by `prefix` and the
// process id, made the working folder while the object lives; removed with
// its files afterwards, the caller's working folder restored.
struct scratch_folder {
    std::filesystem::path path;
    std::filesystem::path saved = std::filesystem::current_path();
    explicit scratch_folder(const std::string& prefix) {
        path = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::filesystem::current_path(path);
    }
    ~scratch_folder() {
        std::filesystem::current_path(saved);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace k2bench
