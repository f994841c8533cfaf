// `sgitool check`: SGI files checked against the format and against what
// readers make of them, one verdict line each (sgi_check.h finds, and
// check_report.h prints), with the module's own verdict: each file is
// probed and loaded through the module into nothing.
#ifndef SGITOOL_CHECK_COMMAND_H
#define SGITOOL_CHECK_COMMAND_H

#include <string>
#include <vector>

#include "sgi_check.h"
#include "toolkit.h"

namespace sgitool {

// The command's help: its usage, what it prints, and every finding's code,
// severity and sentence.
std::string checkHelp();

// Checks the file `name` ("-" for standard input; a FIFO or a device is
// read once, into a temporary file), then probes it and loads it into
// nothing with `module`.
SgiCheck checkFile(const toolkit::FilterModule &module, const std::string &name);

// The command, with the arguments after its name; the exit status: 0 when
// no file fails (with --strict, when none warns either), 1 otherwise, 2 for
// a wrong command line.
int commandCheck(const std::vector<std::string> &args, const std::string &modulePath);

} // namespace sgitool

#endif
