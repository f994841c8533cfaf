// The kinds of file sgitool tells apart, in one table: each kind's name in
// messages, the extensions its files are named with, the bytes its files
// begin with, whether `sgitool load` writes it (and the name --to gives
// it) and whether `sgitool save` reads it. Every list of kinds the tool
// takes or prints (load's --to choices, the extensions a usage error
// offers, the kinds a help text lists) is made from this table, and the
// names and extensions are spelled here only: a kind is added in one row.
#ifndef SGITOOL_FORMATS_KINDS_H
#define SGITOOL_FORMATS_KINDS_H

#include <cstddef>
#include <string>
#include <vector>

#include "formats/writer.h"

namespace sgitool {

// What a file holds: the kinds sgitool reads and writes, and after them
// kinds that only a file's signature tells (sniff.h), which sgitool does
// not read, so that a message can name them.
enum class FileKind {
    Unknown, Pam, Pbm, Pgm, Ppm, Pnm, Png, Jpg, Bmp, Tga, Sgi,
    Gif, Tiff, Webp, Psd, Exr, Qoi, JpegXl, Jpeg2000, Heif, Avif
};

// The bytes a kind's files begin with: for the kinds sgitool writes, the
// first bytes its writer puts out, which sniffKind() tells; for the others
// their best-known signature. Null for a kind whose content does not tell
// it (its files are told by name).
struct Signature {
    const char *bytes;
    std::size_t size;
};

struct KindInfo {
    FileKind kind;
    const char *name;       // in messages: "PNG", "JPEG XL"
    const char *article;    // "a" or "an", as the name is said
    const char *extensions; // lower case, one space between, the one written first: "jpg jpeg"
    Signature signature;
    const char *to;       // load's --to name for a kind load writes; null for the others
    const char *loadHelp; // for load's help: what the file holds (lines after the first indented)
    WriterMaker writer;   // load's writer of the kind; null for the others
    bool saveReads;       // sgitool save reads it
};

// Every kind but Unknown, in the order every list names them.
const std::vector<KindInfo> &kinds();
// The row of `kind`; null for Unknown.
const KindInfo *kindInfo(FileKind kind);
// The kind load writes under --to's `name`, which has a writer; null
// when it writes none of that name.
const KindInfo *kindNamedTo(const std::string &name);
// Whether load writes the kind.
bool loadWrites(FileKind kind);
// What load writes when nothing names a kind: into a folder (-o DIR),
// and to standard output.
constexpr FileKind kLoadFolderKind = FileKind::Png;
constexpr FileKind kLoadStdoutKind = FileKind::Pam;
// The extension a file of the kind is written with: "jpg".
std::string extensionOf(FileKind kind);

// What a file name's extension says it holds (any case; never a kind
// sgitool does not read).
FileKind fileKind(const std::string &path);

// "PNG", "JPEG", ... for messages; with the article: "a PNG", "an SGI".
const char *kindName(FileKind kind);
std::string aKind(FileKind kind);

// The names --to takes, in the table's order.
std::vector<std::string> loadToNames();
// "png, pam or ppm": the words as a list in prose, "and" as `last` says.
std::string wordList(const std::vector<std::string> &words, const char *last = " or ");
// ".pam, .pgm, .ppm or .png": the extension each kind that load writes
// (that save reads) is written with.
std::string loadExtensionList();
std::string saveExtensionList();
// ".sgi, .rgb, ... or .inta": the names of SGI files.
std::string sgiExtensionList();
// `text` with the lists above filled in where it names them: "<to|>" the
// --to names between bars, "<to>" as prose, "<load-ext>", "<save-ext>" and
// "<sgi-ext>" the extension lists, a line "<load-table>" a line for each
// kind load writes ("  .pam  what it holds"), "<streamed>" the kinds whose
// writer puts each row out as it comes and "<held>" those whose writer
// holds the picture ("PAM, PGM and PPM").
std::string withKindLists(const char *text);

} // namespace sgitool

#endif
