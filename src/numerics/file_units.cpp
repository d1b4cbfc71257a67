#include "numerics/file_units.hpp"

#include "numerics/paths.hpp"
#include "numerics/text.hpp"

#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <system_error>
#include <vector>

namespace numerics {
namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view text) { return std::string(trim_trailing_blanks(text, " \t")); }

bool ends_with_dll(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] == 'd' || tail[1] == 'D') && (tail[2] == 'l' || tail[2] == 'L') &&
           (tail[3] == 'l' || tail[3] == 'L');
}

}  // namespace

int get_free_unit() {
    // The first unit is 11; numbers below stay free for the run-time's own units.
    static std::atomic<int> last_unit{10};
    return last_unit.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string get_path_directory(std::string_view path) {
    std::string directory = split_path(path).directory;
    if (directory.size() >= 2 && directory[1] == ':') directory.erase(0, 2);
    for (char& c : directory)
        if (c == '\\') c = '/';
    return directory;
}

void create_output_directories(std::string_view file_path) {
    // Levels are resolved against the working directory (relative names) or the
    // root (absolute names); existing folders are matched ignoring case so that a
    // model written on Windows does not get a second folder differing in case.
    const fs::path target = resolve_output_path(file_path);
    const fs::path folder = target.parent_path();
    if (folder.empty()) return;
    std::error_code ec;
    fs::create_directories(folder, ec);
}

void* load_dll(std::string_view name) {
    const std::string library = trimmed(name);
    if (library.empty()) return nullptr;
    std::vector<std::string> candidates{library};
    if (ends_with_dll(library)) {
        const std::string stem = library.substr(0, library.size() - 4);
        const auto separator = stem.find_last_of("/\\");
        const std::size_t name_start = separator == std::string::npos ? 0 : separator + 1;
        std::string prefixed = stem.substr(0, name_start);
        prefixed += "lib";
        prefixed += std::string_view(stem).substr(name_start);
        prefixed += ".so";
        candidates = {library, stem + ".so", prefixed};
    }
    for (const auto& candidate : candidates) {
        const auto path = resolve_input_path(candidate);
        if (!path) continue;
        std::error_code ec;
        if (fs::is_directory(*path, ec)) continue;
        // An absolute path, so that dlopen never searches the system's folders.
        const fs::path absolute = fs::absolute(*path, ec);
        if (ec) continue;
        if (void* handle = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        ::dlerror();  // clear the message of the failed attempt
    }
    return nullptr;
}

void unload_dll(void*& handle) {
    if (handle == nullptr) return;
    ::dlclose(handle);
    handle = nullptr;
}

void* get_dll_procedure(void* handle, std::string_view name) {
    if (handle == nullptr) return nullptr;
    const std::string procedure = trimmed(name);
    if (procedure.empty()) return nullptr;
    link_map* library = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &library) != 0 || library == nullptr) return nullptr;
    // dlsym also searches the library's dependencies: a name the plug-in does not
    // define (exit, update, ...) would bind to the C library's. Accept only
    // symbols that lie in the plug-in itself.
    for (const std::string& candidate : {procedure, procedure + "_"}) {
        ::dlerror();
        void* address = ::dlsym(handle, candidate.c_str());
        if (address == nullptr) continue;
        Dl_info info{};
        link_map* owner = nullptr;
        if (::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) != 0 && owner == library)
            return address;
    }
    return nullptr;
}

}  // namespace numerics
