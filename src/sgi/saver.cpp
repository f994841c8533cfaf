#include "filter.h"

namespace sgi {

std::int32_t save(FilterSaveArgs *) { return STATUS_NOT_THIS_FORMAT; }

} // namespace sgi
