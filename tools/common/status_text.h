// The message and the symbolic name of every status the module can return
// (messages.h holds the table), so that every command reports failures the
// same way.
#ifndef SGITOOL_STATUS_TEXT_H
#define SGITOOL_STATUS_TEXT_H

#include <cstdint>
#include <string>

#include "common/messages.h"

namespace sgitool {

// The status's row of the table. Any value works: one that is not in the
// module's table is a host callback's own result handed back, or a module
// fault (kUnknownStatus).
const message::Status &statusText(std::int32_t status);

// "MESSAGE (NAME VALUE)", the tail of every failure line; with the
// system's reason for the failure where there is one (systemError, an
// errno value, not 0): "MESSAGE: REASON (NAME VALUE)".
std::string describeStatus(std::int32_t status, int systemError = 0);

} // namespace sgitool

#endif
