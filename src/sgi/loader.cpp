#include "filter.h"

namespace sgi {

std::int32_t load(FilterLoadArgs *) { return STATUS_NOT_THIS_FORMAT; }

} // namespace sgi
