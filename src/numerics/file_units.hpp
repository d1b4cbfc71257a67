#pragma once
// File units, output directories and plug-in (DLL) loading.
#include <string>
#include <string_view>

namespace numerics {

// A new file unit number: 11 at the first call of the run, then 12, 13, ...;
// never given twice (one process-wide atomic counter, also across model opens).
// It does not look at which units are open.
int get_free_unit();

// The directory part of a path with its trailing separator, without a drive
// letter, '\' written as '/'; trailing blanks of the path are ignored.
// "c:\work\res\f.dat" gives "/work/res/", "f.dat" gives "".
std::string get_path_directory(std::string_view path);

// Creates the missing folder levels of an output file's folder. The path may be
// relative (to the current directory) or absolute, with '/' or '\' separators and
// a drive letter; existing folders are matched case-insensitively. The working
// directory is never changed. Failures are passed over silently: the caller's
// later open of the file reports them.
void create_output_directories(std::string_view file_path);

// Loads a plug-in (the models' DLLs). The name is trimmed and resolved like a
// model path (relative to the working directory); a name ending in ".dll" is
// also tried as "<stem>.so" and "lib<stem>.so" in the same folder. Loaded with
// RTLD_NOW | RTLD_LOCAL. nullptr when it cannot be loaded.
void* load_dll(std::string_view name);

// Unloads a library that load_dll loaded (dlclose) and sets the handle to
// nullptr; nothing for a null handle. The library leaves the process when the
// last handle on it is released, so addresses bound from it must be dropped.
void unload_dll(void*& handle);

// The address of a procedure of a library loaded by load_dll: the trimmed name as
// given, then with a trailing '_'. Only symbols defined in that library count (a
// name that only a dependency such as the C library defines gives nullptr).
// nullptr when missing or when handle is nullptr.
void* get_dll_procedure(void* handle, std::string_view name);

}  // namespace numerics
