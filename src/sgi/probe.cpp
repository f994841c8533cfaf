/*
 * Recognises an image from its header alone: the header is read, validated and parsed before
 * anything is stored through args->info, so a refused file leaves that struct untouched.
 */
#include <cstring>

#include "filter.h"
#include "header.h"
#include "sgi_host_kernel.h"

namespace sgi {

std::int32_t probe(FilterInfoArgs *args) {
    std::uint8_t header[kHeaderSize] = {};
    hostFileSeek(args->fileHandle, 0, HOST_SEEK_SET);
    // Any count other than a full header, a short one included, reports a failed read, not a
    // foreign format.
    if (hostFileRead(args->fileHandle, header, kHeaderSize) != static_cast<std::int32_t>(kHeaderSize))
        return STATUS_NOT_READ;
    if (validateSgiHeader(header) != STATUS_OK) return STATUS_NOT_THIS_FORMAT;

    SgiImage image = readSgiImage(header);
    // No host can load an image of negative size; refuse it here already.
    if (image.width < 0 || image.height < 0) return STATUS_NOT_THIS_FORMAT;

    ImageFileInfo *info = args->info;
    info->format = image.rle ? SGI_RLE_FORMAT_ID : SGI_VERBATIM_FORMAT_ID;
    info->width = image.width;
    info->height = image.height;
    info->bitsPerPixel = image.bitsPerPixel();
    // Reads back width, height and bitsPerPixel from info, so those three must be assigned first.
    info->sizeBytes = bitmapSizeBytes(info->width, info->bitsPerPixel, info->height);
    std::strcpy(info->compression, image.rle ? "Run Length" : "None");
    info->viewPerspective = ROWS_BOTTOM_UP;
    info->colorOrder = COLOR_ORDER_RGB;
    return STATUS_OK;
}

} // namespace sgi
