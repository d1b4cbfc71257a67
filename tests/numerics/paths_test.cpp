/*
 * Checks how file names written in Windows style are turned into paths on a case-sensitive file
 * system. Normalising drops the drive letter, turns backslashes round and trims trailing blanks;
 * resolving then matches each part against real folders. Input names must exist or give nullopt,
 * while output names may end in new parts. The resolving tests work on real files in a scratch
 * folder.
 */
#include "numerics/paths.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;

// A name as a Windows model file would write it: drive letter and backslashes.
std::string windows_name(const fs::path& path) {
    // The path is absolute, so dropping the drive letter and turning the slashes back must give
    // the same path again.
    std::string text = "C:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

TEST(ModelPaths, NormalizeWindowsNames) {
    struct row {
        const char* name;
        const char* expected;
    };
    const row rows[] = {
        {"c:\\work\\Models\\x.kmf  ", "/work/Models/x.kmf"},
        {"..\\data\\a.ae", "../data/a.ae"},
        {"D:rel\\f.dat", "rel/f.dat"},
        {"plain", "plain"},
        {"   ", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(numerics::normalize_model_path(r.name), fs::path(r.expected)) << r.name;
}

TEST(ModelPaths, InputNamesMatchExactlyThenIgnoringCase) {
    k2test::scratch_dir dir;
    const auto blade = dir.write("Data/Blade.AE", "x");
    // A longer name with the same beginning: a match on the prefix alone could pick it.
    dir.write("Data/blade.ae.bak", "x");
    // Two folders differing in case; only the second holds the file.
    std::filesystem::create_directories(dir.path() / "x");
    const auto only = dir.write("X/f.dat", "x");
    const auto& base = dir.path();

    EXPECT_EQ(numerics::resolve_input_path("Data/Blade.AE", base), blade);
    EXPECT_EQ(numerics::resolve_input_path("data\\blade.ae   ", base), blade);
    EXPECT_EQ(numerics::resolve_input_path("DATA", base), base / "Data");
    EXPECT_EQ(numerics::resolve_input_path(windows_name(base / "DATA/BLADE.AE"), {}), blade);
    EXPECT_EQ(numerics::resolve_input_path("x/F.DAT", base), only);  // the first match "x" leads nowhere
    EXPECT_EQ(numerics::resolve_input_path("data\\none.ae", base), std::nullopt);
    EXPECT_EQ(numerics::resolve_input_path("nofolder\\blade.ae", base), std::nullopt);
    EXPECT_EQ(numerics::resolve_input_path("", base), std::nullopt);

    // Relative names are relative to the working directory when no base is given.
    k2test::cwd_guard guard(base / "Data");
    // A relative name gives a relative result, spelled as on disk.
    EXPECT_EQ(numerics::resolve_input_path("BLADE.ae"), fs::path("Blade.AE"));
    EXPECT_EQ(numerics::resolve_input_path("..\\data\\blade.ae"), fs::path("../Data/Blade.AE"));
}

TEST(ModelPaths, OutputNamesReuseExistingFoldersAndKeepNewParts) {
    k2test::scratch_dir dir;
    const auto existing = dir.write("Res/Out.dat", "x");
    const auto& base = dir.path();
    // Only the existing folder takes its spelling from disk, res to Res; new\f.dat is kept as
    // written.
    EXPECT_EQ(numerics::resolve_output_path("res\\new\\f.dat", base), base / "Res/new/f.dat");
    EXPECT_EQ(numerics::resolve_output_path("RES/out.DAT", base), existing);
    EXPECT_EQ(numerics::resolve_output_path("Other\\Sub\\f.dat", base), base / "Other/Sub/f.dat");
    EXPECT_EQ(numerics::resolve_output_path(windows_name(base / "res/g.dat"), {}), base / "Res/g.dat");
}

TEST(ModelPaths, SplitLooksAtTheFileNameOnly) {
    struct row {
        const char* path;
        numerics::path_parts expected;
    };
    // Only a dot inside the file name splits it, and the last one counts: x.tar.gz gives .gz. A
    // leading dot belongs to the base, so .profile has no extension. Directories keep their
    // closing separator.
    const row rows[] = {
        {"a.b/c", {"a.b/", "c", ""}},
        {"dir.v2/name", {"dir.v2/", "name", ""}},
        {"res\\out.dat", {"res\\", "out", ".dat"}},
        {"x.tar.gz", {"", "x.tar", ".gz"}},
        {".profile", {"", ".profile", ""}},
        {"c:f.dat", {"c:", "f", ".dat"}},
        {"/abs/dir/", {"/abs/dir/", "", ""}},
        {"out.dat   ", {"", "out", ".dat"}},
    };
    for (const auto& r : rows) {
        const auto parts = numerics::split_path(r.path);
        EXPECT_EQ(parts.directory, r.expected.directory) << r.path;
        EXPECT_EQ(parts.base, r.expected.base) << r.path;
        EXPECT_EQ(parts.extension, r.expected.extension) << r.path;
    }
}

}  // namespace
