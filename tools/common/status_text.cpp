/*
 * Finds a status's row by linear search and builds the failure text from it.
 */
#include "common/status_text.h"

#include <cstring>

namespace sgitool {

const message::Status &statusText(std::int32_t status) {
    for (const message::Status &s : message::kStatuses)
        if (s.value == status) return s;
    return message::kUnknownStatus;
}

std::string describeStatus(std::int32_t status, int systemError) {
    const message::Status &text = statusText(status);
    const std::string reason = systemError != 0 ? std::string(": ") + std::strerror(systemError) : "";
    // The number is the caller's, because kUnknownStatus holds 0 whatever value came in.
    return std::string(text.message) + reason + " (" + text.name + " " + std::to_string(status) + ")";
}

} // namespace sgitool
