/*
 * Runs a command through popen, reads its output until the pipe ends, then takes the exit status.
 */
#include "support/ShellCommand.h"

#include <sys/wait.h>

#include <cstdio>

ShellOutcome runShell(const std::string& command)
{
    ShellOutcome result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.out.append(chunk, n);
    const int status = ::pclose(pipe);
    // A shell ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
