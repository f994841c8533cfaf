#include "sgitool/options.h"

#include <cstdlib>

namespace sgitool {

namespace {

// One choice gives itself, and two or more get " or " before the last: png, pam and ppm become
// "png, pam or ppm".
std::string listOf(const std::vector<std::string> &choices) {
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i != 0) text += i + 1 == choices.size() ? " or " : ", ";
        text += choices[i];
    }
    return text;
}

// Whether `text` is a number as a command line writes one: digits, with at
// most one "." and a sign before them.
bool isNumber(const std::string &text) {
    std::size_t at = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    bool digit = false, point = false;
    for (; at < text.size(); ++at) {
        if (text[at] >= '0' && text[at] <= '9') digit = true;
        else if (text[at] == '.' && !point) point = true;
        else return false;
    }
    return digit;
}

// Whether `value`, attached to the option letter of `spec`, reads as one
// of its values (options.h): a number for a number, a choice for a choice;
// a name never holds a "." or "/" when attached.
bool readsAsValue(const OptionSpec &spec, const std::string &value) {
    if (spec.max > 0) return isNumber(value);
    if (!spec.choices.empty()) {
        for (const std::string &c : spec.choices)
            if (c == value) return true;
        return false;
    }
    return value.find_first_of("./") == std::string::npos;
}

// An argument that begins with a single "-" and holds a "." or a "/": a
// name unless an option letter reads it with its value.
bool looksLikeName(const std::string &arg) {
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg.find_first_of("./") != std::string::npos;
}

} // namespace

std::vector<std::string> namesOf(const OptionSpec &spec) {
    std::vector<std::string> names{spec.name};
    if (spec.alias != nullptr) names.emplace_back(spec.alias);
    return names;
}

OptionSpec helpOption(const char *help) {
    return {.name = "-h", .key = "help", .value = "yes", .alias = "--help", .help = help};
}

bool parseOptions(const std::vector<std::string> &args, const std::vector<OptionSpec> &table,
                  Options *out, std::string *error) {
    std::map<std::string, std::string> setBy; // key to the flag that set it
    std::string takenAs;                      // the name of `takenAsName` below
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out->operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            out->help = true;
            continue;
        }
        const OptionSpec *spec = nullptr;
        const OptionSpec *takenAsName = nullptr; // the option a name also reads as
        std::string value, used;                 // used: the name as given
        bool attached = false;
        for (const OptionSpec &s : table) {
            for (const std::string &name : namesOf(s)) {
                if (a == name) {
                    spec = &s;
                } else if (s.value == nullptr && a.rfind(name + "=", 0) == 0) {
                    spec = &s;
                    value = a.substr(name.size() + 1);
                    attached = true;
                } else if (s.value == nullptr && name.size() == 2 && a.size() > 2 && a.rfind(name, 0) == 0) {
                    // -j4, -j1.5 (refused below), -oDIR, -jx (refused); but
                    // -j2.ppm and -out.pam are names (below), never -j 2.ppm
                    // or -o ut.pam.
                    if (looksLikeName(a) && !readsAsValue(s, a.substr(2))) {
                        // How to write the option, where its value would be good.
                        if (s.max == 0 && s.choices.empty()) {
                            takenAsName = &s;
                            takenAs = name;
                        }
                        continue;
                    }
                    spec = &s;
                    value = a.substr(2);
                    attached = true;
                }
                if (spec) {
                    used = name;
                    break;
                }
            }
            if (spec) break;
        }
        if (spec == nullptr) {
            if (looksLikeName(a)) {
                out->operands.push_back(a); // -dash.png: a name
                if (takenAsName)
                    out->notes.push_back(a + " was taken as a file name (for the option " + takenAs + ", write " +
                                         takenAs + " " + a.substr(2) + ")");
                continue;
            }
            *error = "unknown option " + a + " (a name that begins with - goes after --)";
            return false;
        }
        if (spec->value != nullptr) {
            auto earlier = setBy.find(spec->key);
            if (earlier != setBy.end() && out->values[spec->key] != spec->value) {
                *error = earlier->second + " and " + used + " contradict each other";
                return false;
            }
            setBy[spec->key] = used;
            out->values[spec->key] = spec->value;
            continue;
        }
        if (!attached) {
            if (i + 1 == args.size()) {
                *error = used + " needs a value" +
                         (!spec->choices.empty() ? " (" + listOf(spec->choices) + ")"
                          : spec->max > 0        ? " (" + std::to_string(spec->min) + " to " + std::to_string(spec->max) + ")"
                                                 : "");
                return false;
            }
            value = args[++i];
        }
        if (spec->max > 0) {
            char *end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || value.size() > 9 || *end != '\0' || n < spec->min || n > spec->max) {
                *error = used + " takes " + std::to_string(spec->min) + " to " +
                         std::to_string(spec->max) + ", not " + value;
                return false;
            }
        }
        if (!spec->choices.empty()) {
            bool known = false;
            for (const std::string &c : spec->choices) known = known || c == value;
            if (!known) {
                *error = used + " takes " + listOf(spec->choices) + ", not " + value;
                return false;
            }
        }
        out->values[spec->key] = value;
    }
    return true;
}

} // namespace sgitool
