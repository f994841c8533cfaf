#include "toolkit.h"

namespace toolkit {

std::int32_t saveBitmap(const FilterModule &, const char *, Bitmap &, std::int32_t, std::int32_t) {
    return STATUS_NOT_THIS_FORMAT;
}

void convertRow(const std::uint8_t *, int, std::uint8_t *, int, std::int32_t) {}

} // namespace toolkit
