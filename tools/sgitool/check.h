// `sgitool check`: SGI files checked against the format and against what
// readers make of them, one verdict line each (check/sgi_check.h finds, and
// check/check_report.h prints), with the module's own verdict: each file is
// probed and loaded through the module into nothing. commandCheck() is
// declared with the other commands in command.h.
#ifndef SGITOOL_SGITOOL_CHECK_H
#define SGITOOL_SGITOOL_CHECK_H

#include <string>
#include <vector>

#include "check/sgi_check.h"
#include "toolkit.h"

namespace sgitool {

// The command's help: its usage, what it prints, and every finding's code,
// severity and sentence.
std::string checkHelp();

// Checks the file `name` ("-" for standard input; a FIFO or a device is
// read once, into a temporary file), then probes it and loads it into
// nothing with `module`.
SgiCheck checkFile(const toolkit::FilterModule &module, const std::string &name);

} // namespace sgitool

#endif
