// Folders and files that hold what only the trader may read: the journal's
// account ids and orders, the debug and diagnostic lines that carry them.
// What the terminal creates for them is owner-only; what existed before
// (the trader's $HOME, a file the trader chose) is left as it was, except
// where the terminal narrows its own files that others can read.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <system_error>

namespace qorvane {

inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates `dir` and every missing ancestor, each folder it makes 0700;
// folders that exist keep their mode. Empty on success (also when all of
// them existed), else the error of the first one that could not be made,
// "Not a directory" for a path through a file.
std::error_code create_private_directories(const std::filesystem::path& dir);

// Opens `path` with `flags` (O_WRONLY, O_APPEND, ...) and O_CREAT, O_CLOEXEC
// and O_NOCTTY, a file it creates 0600; an existing file keeps its mode. An
// open a signal cut short is tried again. The descriptor, or -1 with errno
// set.
int open_private_file(const std::filesystem::path& path, int flags);

// Makes the regular file `fd` refers to 0600 when group or other may reach
// it; anything else (/dev/null) stays. `st` gets its fstat. Empty or errno.
std::error_code narrow_to_owner(int fd, struct stat& st);

// What follows never opens the file itself, so it never closes a
// descriptor of it either: on Linux that would drop every POSIX lock the
// process holds on the file, whichever descriptor took it (SQLite's, on a
// journal another connection of this process has open).

// Makes an empty regular file 0600 at `path` when no name is there; a
// file, symlink or pipe already there is left as it is (EEXIST).
std::error_code create_private_file(const std::filesystem::path& path);

// Narrows the regular file at `file` to 0600, or the folder at `dir` to
// 0700, when others may reach it; a symlink (ELOOP for a file, ENOTDIR for
// a folder), a pipe, or nothing there is left alone.
std::error_code narrow_private_file(const std::filesystem::path& file);
std::error_code narrow_private_directory(const std::filesystem::path& dir);

}  // namespace qorvane
