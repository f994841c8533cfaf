#include "toolkit.h"

namespace toolkit {

std::int32_t loadRows(const FilterModule &, const char *, BitmapDesc &, const RowSink &) {
    return STATUS_NOT_THIS_FORMAT;
}

std::int32_t loadBitmap(const FilterModule &, const char *, Bitmap &, std::int32_t) {
    return STATUS_NOT_THIS_FORMAT;
}

} // namespace toolkit
