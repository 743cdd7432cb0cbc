// Starting programs, as the product starts them on Windows: either without
// waiting (the program goes its own way) or waiting for its exit code.
//
// `path` is a drive path or a host path (drives.h). `argv` is the whole
// argument vector the program gets, its name first; an empty vector gives
// the program `path` as its only argument. A program of the machine (on
// drive C:) gets the arguments as they are; a program of the host gets each
// argument that is a drive path as a host path. `working_folder` (a drive
// path; empty: the caller's) is the program's current folder. The program
// inherits the caller's environment and standard streams.
//
// A program started without waiting is reaped by a detached thread of the
// caller, so that no zombies pile up in a long-running caller; should the
// caller end first, the program is simply left to run.
//
// Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/win_types.h"

namespace plat {

// True when the program started. False with the last error:
// ERROR_FILE_NOT_FOUND (no such file), ERROR_PATH_NOT_FOUND (the program or
// the working folder on a drive the machine does not have),
// ERROR_ACCESS_DENIED (not executable or not permitted), 193 (not a program
// this machine runs), ERROR_NOT_ENOUGH_MEMORY, or ERROR_INVALID_PARAMETER
// (anything else).
PLAT_API bool spawn_no_wait(const std::string& path, const std::vector<std::string>& argv,
                            const std::string& working_folder = {});

// Starts the program and waits for its end. True when it started; its exit
// code then goes to `*exit_code` (may be null): the code it exited with, or
// 128 plus the signal number when a signal ended it, or 0xFFFFFFFF when it
// could not be waited for. False with the last error as spawn_no_wait.
PLAT_API bool spawn_and_wait(const std::string& path, const std::vector<std::string>& argv, DWORD* exit_code,
                             const std::string& working_folder = {});

}  // namespace plat
