/*
 * Builds a directed graph of folders from the CMake files and quoted includes below src/ and
 * compares what each target declares with what its files include. The helpers reduce a CMake text
 * to argument words, and the one public function then works in passes. The folder map must be
 * complete before source files are given to folders, and the edges before unused names, circles
 * and the order are worked out.
 */
#include "include_graph/include_graph.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace k2test {

namespace {

struct library_folder {
    std::string target;
    std::set<std::string> deps;  // every word of its DEPS / link lists
};

// A file that does not open gives an empty text, which holds no calls.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string without_comments(const std::string& cmake) {
    std::string out;
    std::istringstream lines(cmake);
    for (std::string line; std::getline(lines, line);) {
        // Without a '#', find gives npos and substr keeps the whole line.
        out += line.substr(0, line.find('#'));
        out += '\n';
    }
    return out;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The calls `name(...)` of a CMake text, each as its argument words.
std::vector<std::vector<std::string>> calls(const std::string& cmake, const std::string& name) {
    std::vector<std::vector<std::string>> found;
    // The first group keeps longer names from matching: my_k2_library(x) is no call of k2_library.
    // The second runs across line ends to the first closing parenthesis, so arguments must hold
    // none. The name enters the pattern unescaped and must be a plain word.
    const std::regex call("(^|[^A-Za-z0-9_])" + name + "\\s*\\(([^)]*)\\)");
    for (std::sregex_iterator it(cmake.begin(), cmake.end(), call), end; it != end; ++it) {
        found.push_back(words_of((*it)[2].str()));
    }
    return found;
}

std::string generic(const fs::path& path) { return path.generic_string(); }

}  // namespace

include_graph_report check_include_graph(const fs::path& source_root) {
    // The directory walks below throw when this folder is missing.
    const fs::path src = fs::weakly_canonical(source_root / "src");
    include_graph_report report;

    // Library folders, relative to src/ ("multibody/body"), and which folder
    // each target belongs to.
    std::map<std::string, library_folder> folders;
    std::map<std::string, std::string> folder_of_target;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (entry.path().filename() != "CMakeLists.txt") continue;
        const std::string cmake = without_comments(read_text(entry.path()));
        // The CMakeLists.txt of src/ itself gives the key ".", which owner tries last.
        const std::string folder = generic(fs::relative(entry.path().parent_path(), src));
        for (const auto& args : calls(cmake, "k2_library")) {
            if (args.empty()) continue;
            library_folder lib{args[0], {}};
            bool in_deps = false;
            for (std::size_t i = 1; i < args.size(); ++i) {
                if (args[i] == "DEPS") {
                    in_deps = true;
                } else if (in_deps) {
                    lib.deps.insert(args[i]);
                }
            }
            // A folder keeps one target: a later k2_library call in it replaces the earlier one.
            folders[folder] = lib;
        }
        for (const auto& args : calls(cmake, "add_executable")) {
            // An executable counts only where no target is recorded yet, so a library in the same
            // file wins.
            if (!args.empty() && !folders.contains(folder)) folders[folder] = library_folder{args[0], {}};
        }
        for (const auto& args : calls(cmake, "target_link_libraries")) {
            // Link lists come last because they only add to the target recorded above; those of
            // other targets are passed over.
            if (args.empty() || !folders.contains(folder) || folders[folder].target != args[0]) continue;
            for (std::size_t i = 1; i < args.size(); ++i) {
                if (args[i] != "PRIVATE" && args[i] != "PUBLIC" && args[i] != "INTERFACE") {
                    folders[folder].deps.insert(args[i]);
                }
            }
        }
    }
    for (const auto& [folder, lib] : folders) folder_of_target[lib.target] = folder;

    // The library folder a file of src/ belongs to: the nearest one above it.
    auto owner = [&](const fs::path& file) -> std::string {
        // For layer/mid/mid.cpp the keys tried are layer/mid, layer and "."; an empty result means
        // that no library folder holds the file.
        for (fs::path dir = fs::relative(file, src).parent_path();; dir = dir.parent_path()) {
            const std::string key = dir.empty() ? "." : generic(dir);
            if (folders.contains(key)) return key;
            if (dir.empty()) return {};
        }
    };

    // Edges between folders, each with the first include line that makes it.
    std::map<std::string, std::map<std::string, std::string>> edges;
    std::set<std::pair<std::string, std::string>> reported;
    const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".cpp" || ext == ".hpp" || ext == ".h")) files.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting makes the include line kept for each edge
    // the same on every run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string from = owner(file);
        if (from.empty()) continue;
        std::ifstream in(file);
        int line_number = 0;
        for (std::string line; std::getline(in, line);) {
            ++line_number;
            std::smatch m;
            if (!std::regex_search(line, m, include_line)) continue;
            const std::string name = m[1].str();
            fs::path target = src / name;
            if (!fs::exists(target)) target = file.parent_path() / name;
            if (!fs::exists(target)) continue;
            const std::string to = owner(fs::weakly_canonical(target));
            if (to.empty() || to == from) continue;
            const std::string where = "src/" + generic(fs::relative(file, src)) + ":" + std::to_string(line_number) +
                                      ": #include \"" + name + "\"";
            // The first line found for a pair stays. Undeclared includes make edges too, so
            // circles and the order follow the includes, not the CMake files.
            edges[from].try_emplace(to, where);
            // One text per pair of folders, however many lines include the same folder.
            if (!folders[from].deps.contains(folders[to].target) && reported.insert({from, to}).second) {
                report.undeclared.push_back(where + ": folder " + from + " includes " + to + ", but " +
                                            folders[from].target + " does not name " + folders[to].target);
            }
        }
    }

    for (const auto& [folder, lib] : folders) {
        for (const auto& dep : lib.deps) {
            const auto it = folder_of_target.find(dep);
            if (it == folder_of_target.end()) continue;  // an outside library (Eigen, Qt, LAPACK, ...)
            // Only direct includes count: a library reached just through another one's headers is
            // reported if it is named here.
            if (!edges[folder].contains(it->second)) {
                report.unused.push_back("src/" + folder + "/CMakeLists.txt: " + lib.target + " names " + dep +
                                        ", but no file of src/" + folder + " includes anything of src/" +
                                        it->second);
            }
        }
    }

    // Circles: walk from each folder along its edges; an edge back to a folder
    // on the current path closes a circle. The closing edge is then left out
    // so that every further circle is found too.
    auto graph = edges;
    // Each round removes one edge or is the last, so the loop ends. State and path start afresh
    // because a round that finds a circle leaves them half filled.
    for (bool found = true; found;) {
        found = false;
        std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
        std::vector<std::string> path;
        std::function<bool(const std::string&)> visit = [&](const std::string& node) {
            state[node] = 1;
            path.push_back(node);
            for (const auto& [next, where] : graph[node]) {
                if (state[next] == 1) {
                    std::string circle;
                    // A node in state 1 is on the path, so find succeeds. With the path low, top,
                    // mid and an edge from mid to low, the text reads low -> top -> mid -> low;
                    // folders ahead of the start are left out.
                    const auto start = std::find(path.begin(), path.end(), next);
                    for (auto it = start; it != path.end(); ++it) circle += *it + " -> ";
                    circle += next;
                    report.circles.push_back("circle " + circle + "; the edge " + node + " -> " + next +
                                             " closes it: " + where);
                    // The loop's next and where refer into the erased entry, so the text is built
                    // before this and the loop is left at once.
                    graph[node].erase(next);
                    return true;
                }
                if (state[next] == 0 && visit(next)) return true;
            }
            // No circle can be reached from a done node, so it is not walked again.
            state[node] = 2;
            path.pop_back();
            return false;
        };
        for (const auto& [folder, lib] : folders) {
            if (state[folder] == 0 && visit(folder)) {
                found = true;
                break;
            }
        }
    }

    // Bottom to top: a folder comes once every folder it includes has come.
    if (report.circles.empty()) {
        std::set<std::string> placed;
        // Ends only because the graph has no circle: some unplaced folder is then ready in each
        // pass. The scan restarts after each placement, so among the ready folders the first in
        // map order is taken.
        while (placed.size() < folders.size()) {
            for (const auto& [folder, lib] : folders) {
                if (placed.contains(folder)) continue;
                bool ready = true;
                for (const auto& [to, where] : edges[folder]) ready = ready && placed.contains(to);
                if (ready) {
                    report.order.push_back(folder);
                    placed.insert(folder);
                    break;
                }
            }
        }
    }
    return report;
}

}  // namespace k2test
