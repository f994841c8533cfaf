// The one translation unit that compiles Debian's stb_image (libstb-dev):
// the readers for BMP and TGA input, and for JPEG in the Windows build.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#ifdef _WIN32
#define STBI_ONLY_JPEG
#endif
#define STBI_NO_STDIO // input arrives in memory, read with one read
// What stb holds while it decodes is counted and bounded (stb_read.h).
#include "formats/stb_read.h"
#define STBI_MALLOC(size) sgitool::stbAllocate(size)
#define STBI_REALLOC(block, size) sgitool::stbReallocate(block, size)
#define STBI_FREE(block) sgitool::stbRelease(block)
#include <stb_image.h>
