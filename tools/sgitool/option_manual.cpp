// The manual page's entry of each option under OPTIONS, in man(7) macros,
// by the option's first name: what the manual says beyond the help lines.
// Its names, its value and the commands that take it are the tables'
// (option_docs.h); an option without an entry here gets its help line. An
// entry may name the lists of kinds (withKindLists()).
#include <string>

#include "sgitool/option_docs.h"

namespace sgitool {

namespace {

// One option's paragraph. Both members point to string literals, so nothing here is owned or
// freed, and a pointer handed out by manualText() stays valid for the whole run.
struct ManualEntry {
    // Spelled with its dashes and compared as a whole: the entry of -q is found by "-q", not by
    // "--quiet" or "q".
    const char *name;
    // Source for man(7), not plain text. A macro such as .B or .BR works only at the start of a
    // line, so the piece before it must end with a newline; without one the macro would be printed
    // as words. Each text also ends with a newline, so that whatever follows it on the page starts
    // on a fresh line. "\\-" in the C++ source is "\-" on the page, which prints a real minus
    // sign.
    const char *text;
};

// The order matters only to someone reading the table: the search starts at the top and takes the
// first match, so a second entry of the same name would never be used. An entry is shared by all
// commands that have the option, which is why the ones for --force and -r name the commands they
// speak of. Numbers such as the 1 to 1024 of -j are written out by hand, not taken from the option
// tables, so a changed limit has to be changed here too. In .BR the words alternate between bold
// and roman with no space between, so ".BR sgi ." sets a bold "sgi" directly followed by a plain
// full stop.
const ManualEntry kEntries[] = {
    {"--bits",
         "The depth of the SGI file: 8 (grey), 24 (RGB) or 32 (RGBA), one byte a\n"
         "sample, the module's file; by default the input's channels and sample size.\n"
         "Grey with alpha is RGBA at 32.\n"},
    {"--depth",
         "8: one byte a sample, 16-bit samples made the nearest 8-bit value,\n"
         "(v + 128) / 257, the channels as they are (for load in every kind of\n"
         "output, without a note); 16, the default, keeps two bytes a sample where\n"
         "the output holds them.\n"},
    {"--dry-run",
         "Report what each file would save, and change nothing.\n"},
    {"--exact",
         "The module's file as it writes it: run-length rows that end with their last\n"
         "packet, without the terminating zero that\n"
         ".B sgitopnm\n"
         "and Pillow need, each stored where the module puts it; 16-bit samples and\n"
         "grey with alpha as the module saves them, as for\n"
         ".BR \\-\\-bits .\n"},
    {"--ext",
         "The extension of the outputs instead of\n"
         ".BR sgi .\n"},
    {"--files-from",
         "The\n"
         ".IR FILE s\n"
         "named in\n"
         ".I LIST\n"
         "as well, one a line\n"
         ".RB ( \\-\n"
         "reads standard input), for more files than a command line holds: Windows\n"
         "takes 32767 characters, and a longer command line never reaches\n"
         ".BR sgitool .\n"},
    {"--force",
         "Replace an\n"
         ".I OUT\n"
         "(or rewrite a\n"
         ".I FILE\n"
         "of\n"
         ".BR optimize )\n"
         "that is read-only.\n"},
    {"--force-name",
         "Write\n"
         ".I OUT\n"
         "(or\n"
         ".BR \\-\\-ext )\n"
         "whatever its extension.\n"},
    {"-h",
         "Print the usage, or after a command that command's help, and exit 0.\n"},
    {"--image-name",
         "The image name of the SGI file's header, at most 79 bytes, ended by a NUL;\n"
         "by default an SGI input's own is kept, a PNG input's tEXt Title (else its\n"
         "Description) becomes it, and other inputs give none.\n"
         ".B sgitool info\n"
         "shows it.\n"},
    {"-j",
         "Convert\n"
         ".I N\n"
         "files at once, 1 to 1024; by default one for each processor.\n"
         "With\n"
         ".BR \\-o ,\n"
         "the files converted at once together hold at most 2 GiB (960 MiB on\n"
         "Windows), as their headers foretell: a file waits for others to finish\n"
         "until it fits, and one that needs more is converted alone, so that no\n"
         ".B \\-j\n"
         "fails for memory where\n"
         ".B \\-j\n"
         "1 does not.\n"},
    {"--json",
         "One JSON object a line and file instead of the lines: name, verdict, sizes,\n"
         "storage, the module's verdict and every finding with its places; no summary.\n"},
    {"--keep-ext",
         "Keep each\n"
         ".IR FILE 's\n"
         "extension before the new one (a.rgb.png, a.png.sgi).\n"},
    {"--lenient",
         "Salvage a damaged SGI file instead of refusing it: every row whose stored\n"
         "bytes are whole in the file and sound as every reader decodes them is\n"
         "delivered exactly, every other row is zero (transparent where there is\n"
         "alpha), and one line of warning says how many rows were missing or\n"
         "damaged and where the damage begins.\n"},
    {"--module",
         "(before the command) The filter module to load; see\n"
         ".BR FILES .\n"},
    {"-0",
         "The names in\n"
         ".I LIST\n"
         "each end with a NUL, as\n"
         ".B find \\-print0\n"
         "writes them.\n"},
    {"-o",
         "Write every\n"
         ".I FILE\n"
         "into\n"
         ".IR DIR .\n"
         "While the files are converted and standard error is a terminal, one line\n"
         "shows the files and input bytes done of the total, the time taken and an\n"
         "estimate of the time left; one summary line ends the run (with\n"
         ".B \\-q\n"
         "only when a file failed).\n"
         "A file that fails is named with its reason, and the others go on.\n"},
    {"--png-level",
         "PNG compression from 1 (fastest) to 12 (smallest); by default 1 for\n"
         "pictures of up to 4 MiB (1024 x 1024 RGBA), 5 for larger ones.\n"
         "Above 9 the time grows far faster than the file shrinks: on a 4096 x 4096\n"
         "photograph 12 took 16 times as long as 5, for a file 12 % smaller.\n"},
    {"-q",
         "No notes (alpha dropped, a name that disagrees with the content); with\n"
         ".BR \\-o ,\n"
         "no progress line and no summary when every file is converted, so that a\n"
         "run that works prints nothing.\n"
         "Failures and the warning of\n"
         ".B \\-\\-lenient\n"
         "are still named, and the summary ends a run in which a file failed.\n"},
    {"-r",
         "A\n"
         ".I FILE\n"
         "that is a folder stands for every file under it that the command reads,\n"
         "told by its content, not by its name: SGI files for\n"
         ".BR check ,\n"
         ".B load\n"
         "and\n"
         ".BR optimize ;\n"
         "for\n"
         ".B save\n"
         "every kind it reads.\n"
         "What the walk skips is counted: on the summary line of\n"
         ".BR check ,\n"
         "in a line of its own for\n"
         ".B load\n"
         "and\n"
         ".BR save .\n"},
    {"--rle",
         "Run-length rows, each ending with a terminating zero (the default).\n"},
    {"--strict",
         "A file that warns fails the run as well.\n"},
    {"--to",
         "With\n"
         ".B \\-o\n"
         ".IR DIR :\n"
         "the kind of the outputs, <to> (png by default).\n"
         "With\n"
         ".I OUT\n"
         ".BR \\- :\n"
         "any of them, PNG too\n"
         ".RB ( pam\n"
         "without\n"
         ".BR \\-\\-to ).\n"},
    {"-v",
         "Every finding on a line of its own under the file's line, with its place\n"
         "(row and channel, file offset); for a finding found many times its first\n"
         "five places and the count; then the module's verdict.\n"},
    {"--verbatim",
         "Uncompressed channel planes; not with\n"
         ".BR \\-\\-rle .\n"},
    {"--version",
         "(instead of a command) Print the tool's version, the module's path and\n"
         "what the module's file says of its version.\n"},
};

} // namespace

// Walks the table from the top, which is enough for a few dozen entries looked up while the manual
// page is made. The text is returned as it is written here, so a mark such as <to> is still
// unfilled and the caller has to pass it through withKindLists().
const char *manualText(const std::string &name) {
    // Compares characters, not pointers, because the left side is a std::string. The whole name
    // must agree: "--force" does not find "--force-name", and upper and lower case differ, so "-V"
    // does not find "-v".
    for (const ManualEntry &entry : kEntries)
        if (name == entry.name) return entry.text;
    // Null, not an empty text, says that there is no entry. A caller has to test for it before
    // making a std::string of the result, which must not be built from a null pointer, and can
    // then fall back on the option's help line. A new option therefore works without any change to
    // this table.
    return nullptr;
}

} // namespace sgitool
