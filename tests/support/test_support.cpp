#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) text += part;
    return text;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// The leak check runs when the last test has ended, not at the exit of the
// process. At exit the libraries' static destructors stop their threads (the
// window system's connection, the file dialog's, the GL driver's), and the
// checker, which suspends every thread of the process to scan its stack,
// races with a thread that is just ending: its tracer crashed so once under
// load, failing a run whose tests had all passed. When the tests have ended
// every such thread is still alive and waiting, and what the tests left
// unreachable is found all the same. The check runs once: the one at exit is
// then skipped.
class end_of_tests final : public testing::Environment {
public:
    void TearDown() override {
        for (const auto& call : calls()) call();
#if defined(__SANITIZE_ADDRESS__)
        __lsan_do_leak_check();
#endif
    }
    static std::vector<std::function<void()>>& calls() {
        static std::vector<std::function<void()>> list;
        return list;
    }
};

[[maybe_unused]] testing::Environment* const end_of_tests_environment =
    testing::AddGlobalTestEnvironment(new end_of_tests);

}  // namespace

void at_end_of_tests(std::function<void()> call) { end_of_tests::calls().push_back(std::move(call)); }

}  // namespace k2test
