/*
 * Turns a list of arguments into values by key and operands, driven by a table of options. One
 * pass goes left to right: each argument is first sorted out as an operand, "--" or a request for
 * help, and what remains is looked up in the table. A match then passes through the flag branch or
 * the value checks before it is stored. The first error ends the pass, leaving in the result
 * whatever was read before it.
 */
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

} // namespace

bool parseOptions(const std::vector<std::string> &args, const std::vector<OptionSpec> &table,
                  Options *out, std::string *error) {
    std::map<std::string, std::string> setBy; // key to the flag that set it
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // The size test takes "-" and the empty argument as operands, so a[1] can be read further
        // down.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out->operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            // Reading goes on after a help request, so a wrong option later in the line still
            // makes the parse fail.
            out->help = true;
            continue;
        }
        const OptionSpec *spec = nullptr;
        const OptionSpec *takenAsName = nullptr; // the option a name also reads as
        std::string value;
        bool attached = false;
        for (const OptionSpec &s : table) {
            const std::string name = s.name;
            if (a == name) {
                spec = &s;
            } else if (s.value == nullptr && a.rfind(name + "=", 0) == 0) {
                spec = &s;
                value = a.substr(name.size() + 1);
                attached = true;
            } else if (s.value == nullptr && name.size() == 2 && a.size() > 2 && a.rfind(name, 0) == 0) {
                // -j4, -j1.5 (refused below), -oDIR; but "-out.pam" is a
                // name (below), never -o ut.pam: a value that names a file
                // holds no "." or "/" when attached.
                const bool valueIsName = s.max == 0 && s.choices.empty();
                if (valueIsName && a.find_first_of("./") != std::string::npos) {
                    takenAsName = &s;
                    // The search goes on, since a later entry of the table may still match the
                    // argument.
                    continue;
                }
                spec = &s;
                value = a.substr(2);
                attached = true;
            }
            if (spec) break;
        }
        if (spec == nullptr) {
            if (a[1] != '-' && a.find_first_of("./") != std::string::npos) {
                out->operands.push_back(a); // -dash.png: a name
                if (takenAsName)
                    out->notes.push_back(a + " was taken as a file name (for the option " + takenAsName->name +
                                         ", write " + takenAsName->name + " " + a.substr(2) + ")");
                continue;
            }
            *error = "unknown option " + a + " (a name that begins with - goes after --)";
            return false;
        }
        if (spec->value != nullptr) {
            auto earlier = setBy.find(spec->key);
            // The same flag given twice passes, because only a different value for the key is a
            // contradiction.
            if (earlier != setBy.end() && out->values[spec->key] != spec->value) {
                *error = earlier->second + " and " + spec->name + " contradict each other";
                return false;
            }
            setBy[spec->key] = spec->name;
            out->values[spec->key] = spec->value;
            continue;
        }
        if (!attached) {
            if (i + 1 == args.size()) {
                *error = std::string(spec->name) + " needs a value" +
                         (!spec->choices.empty() ? " (" + listOf(spec->choices) + ")"
                          : spec->max > 0        ? " (" + std::to_string(spec->min) + " to " + std::to_string(spec->max) + ")"
                                                 : "");
                return false;
            }
            // The next argument is taken whatever it begins with, so "-" can be a value; stepping
            // i keeps it from being read again as an option.
            value = args[++i];
        }
        if (spec->max > 0) {
            char *end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            // Nine characters at most keep the number within a 32-bit long. For "1.5" strtol stops
            // at the ".", so *end is not the terminator and the value is refused.
            if (value.empty() || value.size() > 9 || *end != '\0' || n < spec->min || n > spec->max) {
                *error = std::string(spec->name) + " takes " + std::to_string(spec->min) + " to " +
                         std::to_string(spec->max) + ", not " + value;
                return false;
            }
        }
        if (!spec->choices.empty()) {
            bool known = false;
            for (const std::string &c : spec->choices) known = known || c == value;
            if (!known) {
                *error = std::string(spec->name) + " takes " + listOf(spec->choices) + ", not " + value;
                return false;
            }
        }
        out->values[spec->key] = value;
    }
    return true;
}

} // namespace sgitool
