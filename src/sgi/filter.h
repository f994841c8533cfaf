// The codec behind the module's three entry points.
#ifndef SGI_FILTER_IMPL_H
#define SGI_FILTER_IMPL_H

#include <cstdint>

#include "sgi_filter.h"

namespace sgi {

std::int32_t probe(FilterInfoArgs *args); // fltInfo
std::int32_t load(FilterLoadArgs *args);  // fltLoad
std::int32_t save(FilterSaveArgs *args);  // fltSave

} // namespace sgi

#endif
