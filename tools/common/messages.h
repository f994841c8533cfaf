// Every reason sgitool gives for a file it cannot handle, in one place: the
// reasons the tool finds itself, before or around the module, and the
// module's statuses (each with the symbolic name a failure line ends
// with). The readers of other kinds (netpbm.h, png.h, stb_read.h) give
// their own reasons about a file's content.
//
// A reason that has a system's reason behind it takes it through
// withSystemReason(): "cannot open: No such file or directory".
#ifndef SGITOOL_MESSAGES_H
#define SGITOOL_MESSAGES_H

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "sgi_filter.h"

namespace sgitool {
namespace message {

// ---- an input ----
constexpr char kCannotOpen[] = "cannot open";
constexpr char kIsDirectory[] = "is a directory";
constexpr char kIsEmpty[] = "is empty";
constexpr char kNotRegular[] = "not a regular file";
constexpr char kReadFailed[] = "read failed";
constexpr char kTooLarge[] = "file too large";
constexpr char kCannotCopy[] = "cannot make a temporary copy";
constexpr char kNotSgi[] = "not an SGI file";

// ---- an output ----
constexpr char kOutIsDirectory[] = "is a directory";
constexpr char kOutNotRegular[] = "is not a regular file";
constexpr char kReadOnly[] = "is read-only (--force replaces it)";
constexpr char kCannotCreate[] = "cannot create the file";
constexpr char kCannotWrite[] = "cannot write the file";
constexpr char kCannotPlace[] = "cannot put the file in place";
constexpr char kCannotReserve[] =
    "not replaced: its folder takes no new file, and its file system cannot reserve room to write it in place";
constexpr char kCannotFollow[] = "cannot follow the link";
constexpr char kLinkLoop[] = "too many levels of symbolic links";
constexpr char kStdoutWrite[] = "cannot write";

// "WHAT: the system's reason for `error`" (errno by default).
inline std::string withSystemReason(const char *what, int error = errno) {
    return std::string(what) + ": " + std::strerror(error);
}

// "W x H exceeds the 32767 x 32767 the module writes (the SGI format holds
// 65535 x 65535)": a picture larger than the module's limit, which takes
// the format's 16-bit sizes as signed.
inline bool fitsSgi(std::uint64_t width, std::uint64_t height) {
    return width <= SGI_MAX_DIMENSION && height <= SGI_MAX_DIMENSION;
}
inline std::string tooLargeForSgi(std::uint64_t width, std::uint64_t height) {
    const std::string largest = std::to_string(SGI_MAX_DIMENSION);
    return std::to_string(width) + " x " + std::to_string(height) + " exceeds the " + largest + " x " + largest +
           " the module writes (the SGI format holds 65535 x 65535)";
}

// The most bytes the PNG writer's picture may take: what a 32-bit process
// can hold in one piece. "W x H is too large to hold" otherwise.
constexpr std::uint64_t kMaxPictureBytes = 0x7FFFFFFF;
inline std::string tooLargeToHold(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " is too large to hold";
}

// The most bytes a reader allocates for one picture, counted as allocated:
// the decoded pixels and whatever a decoder holds beside them. A 32-bit
// process holds the input file and the module's rows as well; a 32767 x
// 32767 grey picture (1023.9 MiB) still fits. image_io.h's
// withinReadBound() is the one check. "W x H needs more than the 1024 MiB
// a picture may take" otherwise.
constexpr std::uint64_t kMaxReadBytes = std::uint64_t(1) << 30;
inline std::string tooLargeToRead(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " needs more than the " +
           std::to_string(kMaxReadBytes >> 20) + " MiB a picture may take";
}

// "a picture of W x H has no pixels": a width or height of 0, which check
// finds (zero-size) and load and save refuse in the input's name.
inline std::string noPixels(std::uint64_t width, std::uint64_t height) {
    return "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " has no pixels";
}

// "damaged, FINDING; see sgitool check -v NAME (--lenient salvages 300 of
// 480 rows)": an input on whose rows or planes the readers do not agree,
// with what --lenient would make of it (`salvages`, the rows it would
// deliver whole, of `rows`; no offer when it would deliver none).
inline std::string damaged(const std::string &finding, const std::string &name, std::uint64_t salvages,
                           std::uint64_t rows) {
    return "damaged, " + finding + "; see sgitool check -v " + name +
           (salvages != 0 ? " (--lenient salvages " + std::to_string(salvages) + " of " + std::to_string(rows) +
                                " rows)"
                          : "");
}
// "damaged, FINDING; salvaged (--lenient): 120 of 480 rows missing or
// damaged, from row 359 of channel 2, written as zeros".
inline std::string damagedSalvaged(const std::string &finding, std::uint64_t missing, std::uint64_t rows,
                                   std::uint32_t firstRow, std::uint32_t firstChannel) {
    return "damaged, " + finding + "; salvaged (--lenient): " + std::to_string(missing) + " of " +
           std::to_string(rows) + " rows missing or damaged, from row " + std::to_string(firstRow) +
           " of channel " + std::to_string(firstChannel) + ", written as zeros";
}

// "is IN itself (write another file)": an OUT that is the input.
inline std::string isInput(const std::string &in) { return "is " + in + " itself (write another file)"; }

// ---- the module's statuses ----
struct Status {
    std::int32_t value;
    const char *name;    // "STATUS_NOT_THIS_FORMAT"
    const char *message; // "not an SGI file"
};
constexpr Status kStatuses[] = {
    {STATUS_OK, "STATUS_OK", "done"},
    {STATUS_NOT_READ, "STATUS_NOT_READ", "too short for an SGI header"},
    {STATUS_OUT_OF_MEMORY, "STATUS_OUT_OF_MEMORY", "out of memory"},
    {STATUS_WRITE_FAILED, "STATUS_WRITE_FAILED", "cannot write the file"},
    {STATUS_READ_FAILED, "STATUS_READ_FAILED", "file ends early"},
    {STATUS_NO_FILE_NAME, "STATUS_NO_FILE_NAME", "no file name"},
    {STATUS_NOT_THIS_FORMAT, "STATUS_NOT_THIS_FORMAT", "not an SGI file"},
    {STATUS_OPEN_FAILED, "STATUS_OPEN_FAILED", "cannot open the file"},
    {STATUS_CREATE_FAILED, "STATUS_CREATE_FAILED", "cannot create the file"},
    {STATUS_BAD_STORAGE, "STATUS_BAD_STORAGE", "unknown storage kind"},
    {STATUS_BAD_BITS_PER_PIXEL, "STATUS_BAD_BITS_PER_PIXEL", "bits per pixel not 8, 24 or 32"},
};
// What a value outside the table is: a host callback's own result handed
// back, or a module fault.
constexpr Status kUnknownStatus = {0, "STATUS_UNKNOWN", "stopped with an unknown status"};

} // namespace message
} // namespace sgitool

#endif
