// Runs a shell command line for the tests of the tools and the shipped
// files, as an integrator would type it.
#ifndef TAVPI_TESTS_SUPPORT_SHELLCOMMAND_H
#define TAVPI_TESTS_SUPPORT_SHELLCOMMAND_H

#include <string>

struct ShellOutcome {
    int status = -1; // the exit status, -1 when it did not exit
    std::string out; // what it wrote to its standard output
};

// The command's standard output and exit status. A command that could hang
// is given its bound on the line itself (timeout N ...).
ShellOutcome runShell(const std::string& command);

#endif
