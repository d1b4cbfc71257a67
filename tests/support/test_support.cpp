#include "support/test_support.hpp"

#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace k2test {

std::filesystem::path source_dir() { return K2_SOURCE_DIR; }
std::filesystem::path fixtures_dir() { return K2_FIXTURES_DIR; }
std::filesystem::path plugin_dir() { return K2_PLUGIN_DIR; }

scratch_dir::scratch_dir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("k2test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

scratch_dir::~scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path scratch_dir::write(std::string_view relative, std::string_view text) const {
    auto file = path_ / std::filesystem::path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    return file;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace k2test
