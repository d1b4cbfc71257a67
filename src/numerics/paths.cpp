/*
 * Turns file names written in Windows style into paths on a case-sensitive file system, and cuts
 * names into parts to derive new ones. Both resolvers normalise the name, put it under the base
 * folder and return at once if that exact path exists. Otherwise they walk it component by
 * component, comparing directory entries without regard to ASCII case. The input walk backtracks
 * until a whole path matches, while the output walk settles each component once and accepts parts
 * that do not exist. The splitting functions work on text alone and never touch the disk.
 */
#include "numerics/paths.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "numerics/text.hpp"

namespace numerics {
namespace fs = std::filesystem;

namespace {

std::string_view trim_trailing(std::string_view text) { return trim_trailing_blanks(text, " \t"); }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// An empty path stands for the current folder, as at the start of a relative walk. The error code
// overload reports a failed query as false instead of throwing.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path.empty() ? fs::path(".") : path, ec);
}

// Entries of folder whose names equal name ignoring case, in byte order so that
// the choice does not depend on the order the file system lists them.
std::vector<std::string> case_insensitive_matches(const fs::path& folder, const std::string& name) {
    std::vector<std::string> found;
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    // A folder that cannot be opened, or an error midway, ends the loop without throwing; names
    // found so far are kept.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (entry != name && same_ignoring_case(entry, name)) found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The starting folder and the components to walk for a normalised name.
void split_for_walk(const fs::path& full, fs::path& start, std::vector<std::string>& components) {
    // A relative name starts from an empty path, which keeps the result relative.
    start = full.is_absolute() ? full.root_path() : fs::path();
    for (const auto& part : full.relative_path()) components.push_back(part.string());
}

// Depth-first search with one component per call; reaching the end of the list means the path
// built so far is the answer.
std::optional<fs::path> search(const fs::path& current, const std::vector<std::string>& components, std::size_t index) {
    if (index == components.size()) return current;
    const std::string& name = components[index];
    if (name.empty() || name == ".") return search(current, components, index + 1);
    // Taken as written, with no existence test here; the next named component is looked up beyond
    // it.
    if (name == "..") return search(current / name, components, index + 1);
    const fs::path exact = current / name;
    if (path_exists(exact)) {
        // An exact match that leads nowhere falls through to its case variants: with folders data
        // and Data, data/x.ae is still found when only Data holds it.
        if (auto found = search(exact, components, index + 1)) return found;
    }
    for (const auto& candidate : case_insensitive_matches(current, name)) {
        if (auto found = search(current / candidate, components, index + 1)) return found;
    }
    return std::nullopt;
}

fs::path joined(const fs::path& name, const fs::path& base) {
    return (name.is_absolute() || base.empty()) ? name : base / name;
}

}  // namespace

fs::path normalize_model_path(std::string_view name) {
    std::string text(trim_trailing(name));
    std::replace(text.begin(), text.end(), '\\', '/');
    // Dropping the drive from c:/models/x.kmf leaves the absolute /models/x.kmf, but c:x.kmf
    // becomes the relative x.kmf.
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')))
        text.erase(0, 2);
    return fs::path(text);
}

std::optional<fs::path> resolve_input_path(std::string_view name, const fs::path& base) {
    const fs::path normal = normalize_model_path(name);
    // A name that was only blanks or a bare drive is empty by now and must not resolve to the base
    // folder.
    if (normal.empty()) return std::nullopt;
    const fs::path full = joined(normal, base);
    if (path_exists(full)) return full;
    fs::path start;
    std::vector<std::string> components;
    split_for_walk(full, start, components);
    return search(start, components, 0);
}

fs::path resolve_output_path(std::string_view name, const fs::path& base) {
    const fs::path normal = normalize_model_path(name);
    const fs::path full = joined(normal, base);
    if (normal.empty() || path_exists(full)) return full;
    fs::path current;
    std::vector<std::string> components;
    split_for_walk(full, current, components);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& part = components[i];
        if (part.empty() || part == ".") continue;
        if (part != ".." && !path_exists(current / part)) {
            // Only the first match in byte order is followed, with no return to the others if
            // later parts are missing below it.
            const auto matches = case_insensitive_matches(current, part);
            if (!matches.empty()) {
                current /= matches.front();
                continue;
            }
            // The rest does not exist yet: kept as written.
            for (; i < components.size(); ++i) current /= components[i];
            // The inner loop has already used up the shared index, so nothing is appended twice.
            break;
        }
        current /= part;
    }
    // A trailing separator names a folder; keep it.
    if (!components.empty() && components.back().empty()) current /= "";
    return current;
}

path_parts split_path(std::string_view path) {
    const std::string_view text = trim_trailing(path);
    std::size_t name_start = 0;
    if (const auto separator = text.find_last_of("/\\"); separator != std::string_view::npos) {
        name_start = separator + 1;
    } else if (text.size() >= 2 && text[1] == ':') {
        name_start = 2;
    }
    path_parts parts;
    parts.directory = std::string(text.substr(0, name_start));
    const std::string_view name = text.substr(name_start);
    const auto dot = name.rfind('.');
    // A leading dot starts a base name, not an extension, so .profile stays whole.
    if (dot == std::string_view::npos || dot == 0 || name == "..") {
        parts.base = std::string(name);
    } else {
        parts.base = std::string(name.substr(0, dot));
        parts.extension = std::string(name.substr(dot));
    }
    return parts;
}

std::string derived_file_name(std::string_view chosen_name, std::string_view suffix, std::size_t extension_length,
                              bool first_dot) {
    path_parts parts = split_path(chosen_name);
    if (first_dot) {
        // The file name's first dot (a leading one belongs to the name).
        const std::string name = parts.base + parts.extension;
        // Starting at 1 skips a leading dot: run.v2.dat splits into run and .v2.dat, where
        // split_path gave run.v2 and .dat.
        const std::size_t dot = name.find('.', 1);
        parts.base = dot == std::string::npos ? name : name.substr(0, dot);
        parts.extension = dot == std::string::npos ? std::string() : name.substr(dot);
    }
    std::string result = parts.directory + trim_blanks(parts.base) + std::string(suffix);
    // A non-empty extension holds at least its dot, so taking text from position 1 is in range.
    // For run.dat with suffix _a and length 2 the result is run_a.da.
    if (!parts.extension.empty()) {
        result += '.';
        result += trim_blanks(parts.extension.substr(1, extension_length));
    }
    return result;
}

}  // namespace numerics
