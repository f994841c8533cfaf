/*
 * Looks a status number up in the message table and builds one line of failure text from the entry
 * found.
 */
#include "status_text.h"

#include <cstring>

#include "messages.h"

namespace sgitool {

StatusText statusText(std::int32_t status) {
    for (const message::Status &s : message::kStatuses)
        if (s.value == status) return {s.name, s.message};
    // An unlisted number still reaches the reader, since describeStatus prints its own argument.
    return {message::kUnknownStatus.name, message::kUnknownStatus.message};
}

std::string describeStatus(std::int32_t status, int systemError) {
    StatusText text = statusText(status);
    // Zero adds nothing, leaving "message (NAME 5)" for status 5.
    const std::string reason = systemError != 0 ? std::string(": ") + std::strerror(systemError) : "";
    return std::string(text.message) + reason + " (" + text.name + " " + std::to_string(status) + ")";
}

} // namespace sgitool
