/*
 * Answers questions about kinds of picture file by scanning one constant table, a row per kind.
 * Lookups go by kind, by --to name or by a path's extension, and the list builders gather words
 * from the rows that pass a test and join them as prose. Two marks in a row steer the results: a
 * --to name together with a writer means load writes the kind, and saveReads means save takes it.
 * withKindLists() sits on top, filling a help text's placeholders from those same lists, so a
 * changed row shows up in all of them.
 */
#include "formats/kinds.h"

#include <algorithm>
#include <cctype>

namespace sgitool {

namespace {

// A signature from a string literal: its bytes, NULs inside it too.
template <std::size_t N>
constexpr Signature bytes(const char (&text)[N]) {
    // The size comes from the array, less the literal's closing NUL, since strlen would stop at a
    // NUL inside: "II*\0" gives 4 bytes, not 3.
    return {text, N - 1};
}
constexpr Signature kNone{nullptr, 0};

// Each word of the space-separated `words`, in order.
template <typename Each>
void eachWord(const char *words, Each each) {
    const std::string text = words;
    // An empty stretch is skipped, so "" calls nothing. With "jpg jpeg" the words are cut at 0 to
    // 3 and 4 to 8, then at becomes 9 and the loop ends.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) each(text.substr(at, end - at));
        at = end + 1;
    }
}

std::string firstWord(const char *words) {
    const std::string text = words;
    // With no space find() gives npos, and substr() then takes the whole text; "" stays "".
    return text.substr(0, text.find(' '));
}

// ".pam" of "pam".
std::string dotted(const std::string &extension) {
    std::string name(1, '.');
    return name.append(extension);
}

// A kind load writes: a --to name and a writer.
bool written(const KindInfo &row) { return row.to != nullptr && row.writer != nullptr; }

// `text` with every `token` in it made `by`.
void replaceAll(std::string &text, const std::string &token, const std::string &by) {
    // The result grows in a separate string and the search resumes after each match, so text put
    // in is not searched again. That matters when `by` contains the token, as when a newline is
    // replaced by a newline and spaces. The token must not be empty, or the search would never
    // move on.
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, from)) {
        out.append(text, from, at - from).append(by);
        from = at + token.size();
    }
    text = out.append(text, from, std::string::npos);
}

} // namespace

// Built once, on the first call, and constant afterwards, so pointers to its rows stay valid until
// the program exits. Row order is the order of the printed lists, and decides which kind wins
// should two rows share an extension. A row with a --to name and a writer also needs loadHelp,
// which withKindLists() turns into a string.
const std::vector<KindInfo> &kinds() {
    // Netpbm's own kinds are one reader; P1 and P4 (PBM) tell grey, and a
    // PNM file is whichever its number says: neither has a signature of
    // its own. TGA has none: its first bytes are the lengths and kinds of
    // what follows.
    static const std::vector<KindInfo> table = {
        {FileKind::Pam, "PAM", "a", "pam", bytes("P7\n"), "pam",
         "P7, every channel and sample as the file has them: TUPLTYPE GRAYSCALE,\nGRAYSCALE_ALPHA, RGB or RGB_ALPHA (none for 5 channels or more),\nMAXVAL 255 or 65535 (2 bytes a sample)", makePamWriter, true},
        {FileKind::Pbm, "PBM", "a", "pbm", kNone, nullptr, nullptr, nullptr, true},
        {FileKind::Pgm, "PGM", "a", "pgm", bytes("P5\n"), "pgm",
         "P5: colour becomes grey by the toolkit's luma,\n(77 R + 150 G + 29 B + 128) >> 8; alpha is dropped", makePgmWriter, true},
        {FileKind::Ppm, "PPM", "a", "ppm", bytes("P6\n"), "ppm",
         "P6: grey is copied into red, green and blue; alpha is dropped", makePpmWriter, true},
        {FileKind::Pnm, "PNM", "a", "pnm", kNone, nullptr, nullptr, nullptr, true},
        {FileKind::Png, "PNG", "a", "png", bytes("\x89PNG\r\n\x1A\n"), "png", "1 to 4 channels at 8 or 16 bits, as the file has them", makePngWriter, true},
        {FileKind::Jpg, "JPEG", "a", "jpg jpeg", bytes("\xFF\xD8\xFF"), nullptr, nullptr, nullptr, true},
        {FileKind::Bmp, "BMP", "a", "bmp", bytes("BM"), nullptr, nullptr, nullptr, true},
        {FileKind::Tga, "TGA", "a", "tga", kNone, "tga",
         "uncompressed, 8, 24 or 32 bits per pixel as the file has them\n(grey and alpha as RGBA)", makeTgaWriter, true},
        {FileKind::Sgi, "SGI", "an", "sgi rgb rgba bw int inta", bytes("\x01\xDA"), nullptr, nullptr, nullptr, true},
        {FileKind::Gif, "GIF", "a", "", bytes("GIF89a"), nullptr, nullptr, nullptr, false},
        {FileKind::Tiff, "TIFF", "a", "", bytes("II*\0"), nullptr, nullptr, nullptr, false},
        {FileKind::Webp, "WebP", "a", "", bytes("RIFF\0\0\0\0WEBP"), nullptr, nullptr, nullptr, false},
        {FileKind::Psd, "Photoshop", "a", "", bytes("8BPS"), nullptr, nullptr, nullptr, false},
        {FileKind::Exr, "OpenEXR", "an", "", bytes("v/1\x01"), nullptr, nullptr, nullptr, false},
        {FileKind::Qoi, "QOI", "a", "", bytes("qoif"), nullptr, nullptr, nullptr, false},
        {FileKind::JpegXl, "JPEG XL", "a", "", bytes("\xFF\x0A"), nullptr, nullptr, nullptr, false},
        {FileKind::Jpeg2000, "JPEG 2000", "a", "", bytes("\0\0\0\x0CjP  "), nullptr, nullptr, nullptr, false},
        {FileKind::Heif, "HEIF", "a", "", bytes("\0\0\0\x18" "ftypheic"), nullptr, nullptr, nullptr, false},
        {FileKind::Avif, "AVIF", "an", "", bytes("\0\0\0\x18" "ftypavif"), nullptr, nullptr, nullptr, false},
    };
    return table;
}

const KindInfo *kindInfo(FileKind kind) {
    for (const KindInfo &row : kinds())
        if (row.kind == kind) return &row;
    return nullptr;
}

// written() is tested first because `to` is null in many rows and must not reach the comparison.
// The match is exact, case included.
const KindInfo *kindNamedTo(const std::string &name) {
    for (const KindInfo &row : kinds())
        if (written(row) && name == row.to) return &row;
    return nullptr;
}

bool loadWrites(FileKind kind) {
    const KindInfo *row = kindInfo(kind);
    return row != nullptr && written(*row);
}

FileKind fileKind(const std::string &path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: in "a.b/c" the dot is at 1 and the slash at
    // 3, so the file has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileKind::Unknown;
    std::string ext = path.substr(dot + 1);
    // tolower() is undefined for negative values other than EOF, which a plain char past 127 may
    // be, hence the cast through unsigned char.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FileKind found = FileKind::Unknown;
    for (const KindInfo &row : kinds()) {
        if (!row.saveReads && !written(row)) continue;
        eachWord(row.extensions, [&](const std::string &word) {
            // eachWord() cannot be stopped early, so the test on `found` keeps the first match.
            if (word == ext && found == FileKind::Unknown) found = row.kind;
        });
    }
    return found;
}

const char *kindName(FileKind kind) {
    const KindInfo *row = kindInfo(kind);
    return row != nullptr ? row->name : "unknown";
}

std::string aKind(FileKind kind) {
    const KindInfo *row = kindInfo(kind);
    // The fallback article suits kindName()'s own fallback, giving "an unknown".
    return std::string(row != nullptr ? row->article : "an") + " " + kindName(kind);
}

std::vector<std::string> loadToNames() {
    std::vector<std::string> names;
    for (const KindInfo &row : kinds())
        if (written(row)) names.emplace_back(row.to);
    return names;
}

std::string wordList(const std::vector<std::string> &words, const char *last) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // `last` replaces the comma before the final word and must bring its own spaces. A single
        // word gets no separator, and no words give "".
        if (i != 0) text += i + 1 == words.size() ? last : ", ";
        text += words[i];
    }
    return text;
}

std::string loadExtensionList() {
    std::vector<std::string> extensions;
    for (const KindInfo &row : kinds())
        if (written(row)) extensions.push_back(dotted(firstWord(row.extensions)));
    return wordList(extensions);
}

std::string saveExtensionList() {
    std::vector<std::string> extensions;
    // A row that save reads needs at least one extension, or a bare "." would appear in the list.
    for (const KindInfo &row : kinds())
        if (row.saveReads) extensions.push_back(dotted(firstWord(row.extensions)));
    return wordList(extensions);
}

std::string sgiExtensionList() {
    std::vector<std::string> extensions;
    // The row is used without a null check, so the table must keep its Sgi row.
    eachWord(kindInfo(FileKind::Sgi)->extensions, [&](const std::string &word) { extensions.push_back(dotted(word)); });
    return wordList(extensions);
}

std::string extensionOf(FileKind kind) {
    const KindInfo *row = kindInfo(kind);
    return row != nullptr ? firstWord(row->extensions) : "";
}

std::string withKindLists(const char *text) {
    std::string filled = text;
    std::string bars, table;
    std::vector<std::string> streamed, held;
    for (const KindInfo &row : kinds()) {
        // Past this test `to` and `writer` are not null. The next statement makes a writer with
        // default settings just to ask whether it streams, and drops it at once.
        if (!written(row)) continue;
        (row.writer(WriterSettings{})->streams() ? streamed : held).emplace_back(row.name);
        if (!bars.empty()) bars += '|';
        bars += row.to;
        std::string holds = row.loadHelp;
        // Eight spaces line up later help lines with the first: two of indent and six for the
        // extension column.
        replaceAll(holds, "\n", "\n        ");
        std::string extension = dotted(firstWord(row.extensions));
        // Pads to six characters but leaves at least one space: ".pam" gets two, while an
        // extension of six characters or more would widen its own line.
        extension.resize(std::max<std::size_t>(extension.size() + 1, 6), ' ');
        table.append("  ").append(extension).append(holds).append("\n");
    }
    // Each pass also searches what earlier passes put in, so a row's help text must not contain a
    // placeholder that is filled later.
    replaceAll(filled, "<to|>", bars);
    replaceAll(filled, "<to>", wordList(loadToNames()));
    replaceAll(filled, "<load-ext>", loadExtensionList());
    replaceAll(filled, "<save-ext>", saveExtensionList());
    replaceAll(filled, "<sgi-ext>", sgiExtensionList());
    // The placeholder is matched with its newline because each table line ends in its own;
    // otherwise a blank line would follow the table.
    replaceAll(filled, "<load-table>\n", table);
    replaceAll(filled, "<streamed>", wordList(streamed, " and "));
    replaceAll(filled, "<held>", wordList(held, " and "));
    return filled;
}

} // namespace sgitool
