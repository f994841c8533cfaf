#include "status_text.h"

#include <cstring>

#include "sgi_filter.h"

namespace sgitool {

StatusText statusText(std::int32_t status) {
    switch (status) {
    case STATUS_OK: return {"STATUS_OK", "done"};
    case STATUS_NOT_READ: return {"STATUS_NOT_READ", "too short for an SGI header"};
    case STATUS_OUT_OF_MEMORY: return {"STATUS_OUT_OF_MEMORY", "out of memory"};
    case STATUS_WRITE_FAILED: return {"STATUS_WRITE_FAILED", "cannot write the file"};
    case STATUS_READ_FAILED: return {"STATUS_READ_FAILED", "file ends early"};
    case STATUS_NO_FILE_NAME: return {"STATUS_NO_FILE_NAME", "no file name"};
    case STATUS_NOT_THIS_FORMAT: return {"STATUS_NOT_THIS_FORMAT", "not an SGI file"};
    case STATUS_OPEN_FAILED: return {"STATUS_OPEN_FAILED", "cannot open the file"};
    case STATUS_CREATE_FAILED: return {"STATUS_CREATE_FAILED", "cannot create the file"};
    case STATUS_BAD_STORAGE: return {"STATUS_BAD_STORAGE", "unknown storage kind"};
    case STATUS_BAD_BITS_PER_PIXEL:
        return {"STATUS_BAD_BITS_PER_PIXEL", "bits per pixel not 8, 24 or 32"};
    default: return {"STATUS_UNKNOWN", "stopped with an unknown status"};
    }
}

std::string describeStatus(std::int32_t status, int systemError) {
    StatusText text = statusText(status);
    const std::string reason = systemError != 0 ? std::string(": ") + std::strerror(systemError) : "";
    return std::string(text.message) + reason + " (" + text.name + " " + std::to_string(status) + ")";
}

} // namespace sgitool
