// An SGI input loaded whole through the module, as `save` takes an SGI
// file to write it anew and `optimize` takes one to write it smaller: the
// header checked first as the module would check it, the file checked for
// damage beside the load (damage.h), the rows taken top first, each once.
#ifndef SGITOOL_SGITOOL_SGI_INPUT_H
#define SGITOOL_SGITOOL_SGI_INPUT_H

#include <memory>
#include <string>

#include "formats/image_rows.h"
#include "sgitool/batch.h"
#include "toolkit.h"

namespace sgitool {

// Loads the SGI file `path` (the input `in`, staged, of `size` bytes) into
// `bitmap`; a damaged file is refused unless `lenient`, and then `warn`
// takes the warning. false with the reason for `in` otherwise.
bool loadSgiBitmap(const toolkit::FilterModule &module, const std::string &path, long long size,
                   const std::string &in, bool lenient, const Note &warn, toolkit::Bitmap &bitmap,
                   std::string *failure);

// The same, as the rows of a picture to save (the saver asks for each row
// once for every channel it writes); null with the reason otherwise.
std::unique_ptr<ImageRows> loadSgiInput(const toolkit::FilterModule &module, const std::string &path, long long size,
                                        const std::string &in, bool lenient, const Note &warn, std::string *failure);

// An SGI input that keeps its layout, two bytes a sample or grey and alpha
// (1 to 4 channels), read by sgitool's own reader (sgi_read.h) rather than
// the module, its rows top first, each once, as sgitool's own writer takes
// them: checked for damage first, a damaged one refused, or salvaged with
// `lenient` (sgi_salvage.h) and `warn` told. Null with the reason
// otherwise.
std::unique_ptr<ImageRows> openSgiLayoutRows(const std::string &path, long long size, const std::string &in,
                                             bool lenient, const Note &warn, std::string *failure);

} // namespace sgitool

#endif
