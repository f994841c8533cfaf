/*
 * Turns the tables of options into the texts and answers that sgitool gives about itself.
 * usageItems() is the core: for one form of a command it picks the options that apply, groups
 * flags that exclude each other and nests those that depend on another, and usageLines() and
 * commandOverview() both print its result. optionList() goes through a table directly, one entry a
 * row. withOptionDocs() puts usage lines and option list into a command's help text, and
 * commandGenerate() prints the raw lists for completion and the manual. The items hold pointers
 * into the tables, so a table must outlive them.
 */
#include "sgitool/option_docs.h"

#include <algorithm>
#include <cstdio>

#include "common/console.h"
#include "formats/kinds.h"
#include "sgitool/command.h"

namespace sgitool {

namespace {

// Inclusive: a line of exactly 79 columns is not broken.
constexpr std::size_t kWidth = 79;      // the longest line of a help text
constexpr std::size_t kSummaryAt = 37;  // where the usage's summaries begin
constexpr std::size_t kContinued = 7;   // the indent of an overview's next lines

// `words` as lines of at most kWidth columns, the first after `first`
// (already written, `at` columns), the others after `indent` spaces.
std::string wrappedWords(const std::vector<std::string> &words, std::size_t at, std::size_t indent) {
    std::string out;
    // Keeps a break from being made before the first word of a line, so a word wider than the
    // whole line stands alone, unbroken, and leaves no empty line before it.
    bool lineEmpty = true;
    for (const std::string &word : words) {
        // The 1 is the space before the word. At column 74 a word of 4 letters ends at 79 and
        // stays; one of 5 goes to the next line.
        if (!lineEmpty && at + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            at = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++at;
        }
        out += word;
        at += word.size();
        lineEmpty = false;
    }
    return out;
}

} // namespace

std::vector<std::string> wordsIn(const std::string &text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        // Without another space find() gives npos, which min() turns into the end of the text, so
        // the last word needs no case of its own.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        // A space at `at` itself gives an empty stretch, skipped here, so repeated, leading and
        // trailing spaces yield no empty words. Only the space separates: a newline or tab stays
        // inside its word.
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

namespace {

bool named(const OptionSpec &spec, const char *name) {
    // Null matches no option. Forms that require none and options that go with none rely on it, as
    // both carry a null name.
    if (name == nullptr) return false;
    for (const std::string &n : namesOf(spec))
        if (n == name) return true;
    return false;
}

// "-q, --quiet", "-o DIR": the option as its help line and its manual
// entry begin.
std::string label(const OptionSpec &spec) {
    std::string text;
    for (const std::string &n : namesOf(spec)) text += (text.empty() ? "" : ", ") + n;
    // A null `value` marks an option that takes its value from the command line; a flag has its
    // value in the table and shows nothing more.
    if (spec.value == nullptr) text += " " + valueText(spec, false);
    return text;
}

// Gives "[--rle | --verbatim]" for two flags of one key and "[--files-from LIST [-0]]" for an
// option with a nested one. An operand is returned as it is written in the form, with whatever
// brackets it has there.
std::string itemText(const UsageItem &item) {
    if (!item.operand.empty()) return item.operand;
    std::string text;
    for (const OptionSpec *spec : item.alternatives) {
        if (!text.empty()) text += " | ";
        text += spec->name;
        if (spec->value == nullptr) text += " " + valueText(*spec, true);
    }
    for (const OptionSpec *spec : item.nested) text += " [" + std::string(spec->name) + "]";
    return item.optional ? "[" + text + "]" : text;
}

// The line for --complete-options: the option's names, then what its value
// is completed with: "file", "dir", "any" or "words" and the words.
void printCompletion(const OptionSpec &spec) {
    for (const std::string &name : namesOf(spec)) {
        std::string line = name;
        if (spec.value == nullptr) {
            const std::string kind = spec.valueName == nullptr ? "" : spec.valueName;
            // Fixed choices win over words that are merely offered.
            std::vector<std::string> words = !spec.choices.empty() ? spec.choices : spec.offered;
            // Short ranges are spelled out: 1 to 12 becomes twelve words. 1 to 1024 differs by
            // 1023, over the limit, and is left to "any". A `max` of 0 means that there is no
            // range.
            if (words.empty() && spec.max > 0 && spec.max - spec.min < 32)
                for (long n = spec.min; n <= spec.max; ++n) words.push_back(std::to_string(n));
            if (!words.empty()) {
                line += " words";
                for (const std::string &w : words) line += " " + w;
            } else {
                line += kind == "DIR"                                        ? " dir"
                        : kind == "LIST" || kind == "PATH" || kind == "FILE" ? " file"
                                                                             : " any";
            }
        }
        printText(stdout, "%s\n", line.c_str());
    }
}

} // namespace

std::string valueText(const OptionSpec &spec, bool choices) {
    // Up to eight choices are joined, as in "8|24|32"; more would swamp a usage line, so the
    // value's name stands for them. label() passes false and so gets the name even for a few.
    if (choices && !spec.choices.empty() && spec.choices.size() <= 8) {
        std::string text;
        for (const std::string &c : spec.choices) text += (text.empty() ? "" : "|") + c;
        return text;
    }
    return spec.valueName != nullptr ? spec.valueName : "VALUE";
}

// Goes through the table in its order, so the rows' order is the order of the usage line; the
// operands come last. Each shown option ends up in one place: an item of its own, an alternative
// in an earlier item, or nested in the option it goes with.
std::vector<UsageItem> usageItems(const CommandDoc &doc, const CommandForm &form) {
    const std::vector<OptionSpec> &table = doc.options();
    const auto find = [&](const char *name) -> const OptionSpec * {
        for (const OptionSpec &spec : table)
            if (named(spec, name)) return &spec;
        return nullptr;
    };
    // An option that a form requires stands only in that form; one that
    // goes with another only where that one stands.
    const auto shown = [&](const OptionSpec &spec, auto &&self) -> bool {
        // With a form that requires -o and one that does not, -o is dropped from the second, and
        // --keep-ext, which goes with -o, drops out with it through the call below.
        for (const CommandForm &f : doc.forms)
            if (named(spec, f.with) && !named(spec, form.with)) return false;
        // Follows the chain of `with` names upwards and ends at an option that has none, so the
        // tables must not let two options go with each other. The lambda is passed to itself
        // because it cannot call itself by name.
        const OptionSpec *with = find(spec.with);
        return with == nullptr || self(*with, self);
    };
    std::vector<UsageItem> items;
    // The options already printed as alternatives, so that the second flag of a pair does not open
    // an item of its own.
    std::vector<const OptionSpec *> placed;
    const auto isPlaced = [&](const OptionSpec *spec) {
        for (const OptionSpec *p : placed)
            if (p == spec) return true;
        return false;
    };
    for (const OptionSpec &spec : table) {
        if (isPlaced(&spec) || !shown(spec, shown)) continue;
        const OptionSpec *with = find(spec.with);
        // When the form itself requires that other option, the dependent one is not nested but
        // gets its own brackets: in the -o form, -o DIR stands bare and [--keep-ext] beside it.
        if (with != nullptr && !named(*with, form.with)) continue; // nested in its item
        UsageItem item;
        item.optional = !named(spec, form.with);
        // Collects the option itself and, for a flag, the flags that set the same key to another
        // value. --rle and --verbatim thus share one item, in table order.
        for (const OptionSpec &other : table)
            if (&other == &spec || (spec.value != nullptr && other.value != nullptr && other.key == std::string(spec.key) &&
                                    other.value != std::string(spec.value) && shown(other, shown) && !isPlaced(&other)))
                item.alternatives.push_back(&other);
        for (const OptionSpec *alternative : item.alternatives) placed.push_back(alternative);
        // Only for optional items: what depends on a required option has become an item of its own
        // above and would otherwise appear twice.
        if (item.optional)
            for (const OptionSpec &other : table)
                if (find(other.with) == &spec && shown(other, shown)) item.nested.push_back(&other);
        items.push_back(item);
    }
    for (const std::string &operand : wordsIn(form.operands)) {
        UsageItem item;
        item.operand = operand;
        items.push_back(item);
    }
    return items;
}

// Unlike wrappedWords(), it ends with a newline and keeps repeated spaces within a line, since an
// empty word still adds its space. `width` includes the indent: 79 with an indent of 7 leaves 72
// columns for text.
std::string wrapped(const std::string &text, std::size_t indent, std::size_t width) {
    std::string out, line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    return out + line + "\n";
}

std::string optionList(const std::vector<OptionSpec> &table, std::size_t column) {
    std::string out;
    for (const OptionSpec &spec : table) {
        const std::string head = "  " + label(spec);
        // At least two spaces must separate the names from the help. With a column of 20, a head
        // of 18 shares its line; one of 19 stands alone and the help starts below it.
        if (head.size() + 2 > column) out += head + "\n" + std::string(column, ' ');
        else out += head + std::string(column - head.size(), ' ');
        // The lists of kinds are filled in before wrapping, so that the lines are measured with
        // their final words.
        out += wrappedWords(wordsIn(withKindLists(spec.help == nullptr ? "" : spec.help)), column, column) + "\n";
    }
    return out;
}

std::string usageLines(const CommandDoc &doc) {
    std::string out;
    for (const CommandForm &form : doc.forms) {
        // Both prefixes are seven columns wide, so the commands of all forms line up; continued
        // lines are indented to where the first item begins.
        const std::string head = std::string(out.empty() ? "usage: " : "       ") + kProgram + " " + doc.name;
        std::vector<std::string> words;
        for (const UsageItem &item : usageItems(doc, form)) words.push_back(itemText(item));
        out += head + " " + wrappedWords(words, head.size() + 1, head.size() + 1) + "\n";
    }
    return out;
}

std::string commandOverview() {
    std::string out;
    for (const CommandDoc &doc : commandDocs()) {
        for (const CommandForm &form : doc.forms) {
            if (form.summary == nullptr) continue;
            // The command, what the form requires and its operands, then
            // "[options]": its help names them.
            std::vector<std::string> words{doc.name};
            bool options = false;
            for (const UsageItem &item : usageItems(doc, form)) {
                // The operand has to be tested as well: an operand's item keeps the default
                // `optional`, which would otherwise fold it into "[options]".
                if (item.optional && item.operand.empty()) options = true;
                else words.push_back(itemText(item));
            }
            if (options) words.emplace_back("[options]");
            std::string lines = "  " + wrappedWords(words, 2, kContinued);
            // The length of the last line only, as the words may have wrapped: for "ab\ncdefg" it
            // is 8 - 3 = 5, and with no newline the whole size.
            const std::size_t lastLine = lines.size() - (lines.rfind('\n') == std::string::npos ? 0 : lines.rfind('\n') + 1);
            // One space at least before the summary: 36 columns still fit, from 37 on the summary
            // starts on a new line.
            if (lastLine + 1 > kSummaryAt) lines += "\n" + std::string(kSummaryAt, ' ');
            else lines += std::string(kSummaryAt - lastLine, ' ');
            out += lines + wrappedWords(wordsIn(withKindLists(form.summary)), kSummaryAt, kSummaryAt) + "\n";
        }
    }
    return out;
}

std::string withOptionDocs(const std::string &command, const char *text) {
    std::string filled = text;
    const CommandDoc *doc = commandDoc(command);
    // Replaces the first occurrence only and leaves a text without the mark as it is. The marks
    // include their newline because the lines put in end with their own.
    const auto replace = [&](const std::string &mark, const std::string &by) {
        const std::size_t at = filled.find(mark);
        if (at != std::string::npos) filled.replace(at, mark.size(), by);
    };
    // For a name that is no command the marks stay in the text, and only the lists of kinds are
    // filled in.
    if (doc != nullptr) {
        replace("<usage>\n", usageLines(*doc));
        replace("<options>\n", optionList(doc->options(), doc->column));
    }
    return withKindLists(filled.c_str());
}

int commandGenerate(const std::string &command, const std::vector<std::string> &args) {
    const char *const kUsage = usageText();
    if (command == "--complete-commands") {
        if (!args.empty()) return usageError(kUsage, command + " takes nothing");
        for (const CommandDoc &doc : commandDocs()) printText(stdout, "%s\n", doc.name);
        return finishStdout(0);
    }
    if (command == "--complete-options") {
        if (args.size() > 1) return usageError(kUsage, command + " takes one COMMAND");
        const CommandDoc *doc = args.empty() ? nullptr : commandDoc(args[0]);
        if (!args.empty() && doc == nullptr) return usageError(kUsage, "no command " + args[0]);
        // Without a COMMAND these are the tool's own options. The help option is printed
        // separately below, and only for a command.
        for (const OptionSpec &spec : doc == nullptr ? toolOptions() : doc->options()) printCompletion(spec);
        if (doc != nullptr) printCompletion(helpOption(""));
        return finishStdout(0);
    }
    // None or several arguments become an empty name, which matches neither page part and so ends
    // in the usage error.
    const std::string what = args.size() == 1 ? args[0] : "";
    if (what == "man-synopsis") return printHelp(manSynopsis().c_str());
    if (what == "man-options") return printHelp(manOptions().c_str());
    return usageError(kUsage, "--generate takes man-synopsis or man-options");
}

} // namespace sgitool
