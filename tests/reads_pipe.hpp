#pragma once

#include <sys/types.h>

// True when a thread of a process in process group `group` sleeps in a read
// of the pipe with inode `pipe`: the kernel's own word that the program waits
// for what comes down that pipe. Throws std::runtime_error when /proc cannot
// tell (no such files, no permission), so that a caller never takes "cannot
// tell" for "not reading".
bool sleepsReadingPipe(pid_t group, ino_t pipe);
