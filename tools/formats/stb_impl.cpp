// The one translation unit that compiles Debian's stb_image and
// stb_image_write (libstb-dev): the readers for JPEG, BMP and TGA input,
// and the PNG reader and writer of the Windows build.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO // input arrives in memory, read with one read
// What stb holds while it decodes is counted and bounded (stb_read.h).
#include "formats/stb_read.h"
#define STBI_MALLOC(size) sgitool::stbAllocate(size)
#define STBI_REALLOC(block, size) sgitool::stbReallocate(block, size)
#define STBI_FREE(block) sgitool::stbRelease(block)
#include <stb_image.h>

#ifdef _WIN32
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO // output goes through OutputFile
#include <stb_image_write.h>
#endif
