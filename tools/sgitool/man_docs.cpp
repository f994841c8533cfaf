// The manual page's SYNOPSIS and OPTIONS, in man(7) macros, made from the
// tables of options as the help texts are (option_docs.h).
#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "formats/kinds.h"
#include "sgitool/command.h"
#include "sgitool/option_docs.h"

namespace sgitool {

namespace {

// Text as man(7) prints it: "-" a hyphen-minus, "\" a backslash.
std::string escaped(const std::string &text) {
    std::string out;
    for (const char c : text) {
        if (c == '-') out += "\\-";
        else if (c == '\\') out += "\\e";
        else out += c;
    }
    return out;
}

// A line of text, without its newline: one that begins with "." or "'"
// would be a request.
std::string textLine(const std::string &text) {
    return (!text.empty() && (text[0] == '.' || text[0] == '\'') ? "\\&" : "") + escaped(text);
}

// Text as lines of at most 78 bytes, broken between words, each a line of
// text of its own (as mandoc wants them, 80 bytes at most).
std::string textLines(const std::string &text) {
    std::string out;
    const std::string lines = wrapped(text, 0, 78);
    for (std::size_t at = 0, end; at < lines.size(); at = end + 1) {
        end = lines.find('\n', at);
        out += textLine(lines.substr(at, end - at)) + "\n";
    }
    return out;
}

std::string quoted(const std::string &text) {
    return text.find(' ') == std::string::npos ? escaped(text) : "\"" + escaped(text) + "\"";
}

// A word of a synopsis: pieces in roman ('R'), bold ('B') or italic ('I'),
// printed without space between them.
using Word = std::vector<std::pair<char, std::string>>;

std::string macroOf(const Word &word) {
    Word merged;
    for (const auto &piece : word) {
        if (!merged.empty() && merged.back().first == piece.first) merged.back().second += piece.second;
        else merged.push_back(piece);
    }
    if (merged.size() == 1)
        return merged[0].first == 'R' ? textLine(merged[0].second)
                                      : std::string(".") + merged[0].first + " " + quoted(merged[0].second);
    std::string line = std::string(".") + merged[0].first + merged[1].first;
    for (const auto &piece : merged) line += " " + quoted(piece.second);
    return line;
}

void addOption(std::vector<Word> &words, const OptionSpec &spec, const char *open) {
    Word word;
    if (*open != '\0') word.push_back({'R', open});
    word.push_back({'B', spec.name});
    words.push_back(word);
    if (spec.value == nullptr) words.push_back({{'I', valueText(spec, false)}});
}

std::vector<Word> wordsOf(const UsageItem &item) {
    std::vector<Word> words;
    if (!item.operand.empty()) {
        // "[FILE...]": the name in italics, the brackets and dots roman.
        const std::string &o = item.operand;
        const std::size_t begin = o.find_first_not_of('['), end = o.find_first_of(".]", begin);
        Word word;
        if (begin > 0) word.push_back({'R', o.substr(0, begin)});
        word.push_back({'I', o.substr(begin, end - begin)});
        if (end != std::string::npos) word.push_back({'R', o.substr(end)});
        words.push_back(word);
        return words;
    }
    for (std::size_t i = 0; i < item.alternatives.size(); ++i) {
        if (i > 0) words.push_back({{'R', "|"}});
        addOption(words, *item.alternatives[i], i == 0 && item.optional ? "[" : "");
    }
    for (const OptionSpec *spec : item.nested) {
        addOption(words, *spec, "[");
        words.back().push_back({'R', "]"});
    }
    if (item.optional) words.back().push_back({'R', "]"});
    return words;
}

// The entry of one option: its first row, and the forms that take it.
struct Entry {
    const OptionSpec *spec;
    std::vector<std::string> forms;
    std::string with; // the option it goes with, other than the batch's
    bool tool = false;
};

std::string sortKey(const OptionSpec &spec) {
    std::string longest;
    for (const std::string &name : namesOf(spec))
        if (name.size() > longest.size()) longest = name;
    std::string key = longest.substr(longest.find_first_not_of('-'));
    for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The form a command takes the option in: "load", or "load -o" when the
// option goes (perhaps through another) with the batch's.
std::string formOf(const CommandDoc &doc, const OptionSpec &spec, std::string *with) {
    const OptionSpec *at = &spec;
    for (int depth = 0; at != nullptr && at->with != nullptr && depth < 4; ++depth) {
        if (std::string(at->with) == kBatchOption) return std::string(doc.name) + " " + kBatchOption;
        if (with->empty()) *with = at->with;
        const OptionSpec *next = nullptr;
        for (const OptionSpec &row : doc.options())
            for (const std::string &name : namesOf(row))
                if (name == at->with) next = &row;
        at = next;
    }
    return doc.name;
}

std::string labelMacro(const OptionSpec &spec) {
    const std::vector<std::string> names = namesOf(spec);
    if (spec.value == nullptr) {
        std::string value = " " + valueText(spec, false);
        if (names.size() == 1) return ".BI " + escaped(names[0]) + " \"" + value + "\"";
        std::string all;
        for (const std::string &name : names) all += (all.empty() ? "" : ", ") + name;
        return ".B " + quoted(all + value);
    }
    if (names.size() == 1) return ".B " + escaped(names[0]);
    std::string line = ".BR";
    for (std::size_t i = 0; i < names.size(); ++i) line += (i == 0 ? " " : " \", \" ") + escaped(names[i]);
    return line;
}

} // namespace

std::string manSynopsis() {
    std::string out;
    // The tool's own options that take a value stand before every command
    // but help; its flags other than -h are forms of their own.
    std::vector<Word> before;
    for (const OptionSpec &spec : toolOptions())
        if (spec.value == nullptr) {
            addOption(before, spec, "[");
            before.back().push_back({'R', "]"});
        }
    for (const CommandDoc &doc : commandDocs()) {
        for (const CommandForm &form : doc.forms) {
            out += ".SY " + std::string(kProgram) + "\n";
            if (std::string(doc.name) != "help")
                for (const Word &word : before) out += macroOf(word) + "\n";
            out += ".B " + std::string(doc.name) + "\n";
            for (const UsageItem &item : usageItems(doc, form))
                for (const Word &word : wordsOf(item)) out += macroOf(word) + "\n";
            out += ".YS\n";
        }
    }
    for (const OptionSpec &spec : toolOptions())
        if (spec.value != nullptr && std::string(spec.key) != "help")
            out += ".SY " + std::string(kProgram) + "\n.B " + escaped(spec.name) + "\n.YS\n";
    return out;
}

std::string manOptions() {
    std::map<std::string, Entry> entries;
    for (const OptionSpec &spec : toolOptions()) entries[sortKey(spec)] = Entry{&spec, {}, "", true};
    for (const CommandDoc &doc : commandDocs()) {
        for (const OptionSpec &spec : doc.options()) {
            Entry &entry = entries[sortKey(spec)];
            if (entry.spec == nullptr) entry.spec = &spec;
            if (entry.tool) continue;
            const std::string form = formOf(doc, spec, &entry.with);
            if (std::find(entry.forms.begin(), entry.forms.end(), form) == entry.forms.end())
                entry.forms.push_back(form);
        }
    }
    std::string out;
    for (const auto &[key, entry] : entries) {
        const OptionSpec &spec = *entry.spec;
        out += ".TP\n" + labelMacro(spec) + "\n";
        for (std::size_t i = 0; i < entry.forms.size(); ++i) {
            const bool last = i + 1 == entry.forms.size() && entry.with.empty();
            out += (i == 0 ? ".RB ( " : ".BR ") + quoted(entry.forms[i]) + (last ? " )" : " ,") + "\n";
        }
        if (!entry.with.empty()) out += "with\n.BR " + escaped(entry.with) + " )\n";
        const char *text = manualText(spec.name);
        if (text != nullptr) out += withKindLists(text);
        else out += textLines(withKindLists(spec.help == nullptr ? "" : spec.help));
    }
    return out;
}

} // namespace sgitool
