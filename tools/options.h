// The command line of sgitool's commands, read against a table of the
// options a command takes. An option is given as "--name VALUE",
// "--name=VALUE", or for a one-letter one also "-x VALUE" and "-xVALUE";
// a flag names the value it sets ("--rle" sets storage to rle), so that of
// flags that set the same thing the last one decides. "-" alone is an
// operand (standard input or output).
#ifndef SGITOOL_OPTIONS_H
#define SGITOOL_OPTIONS_H

#include <map>
#include <string>
#include <vector>

namespace sgitool {

struct OptionSpec {
    const char *name;  // "--bits" or "-j"
    const char *key;   // what it sets
    const char *value; // a flag's value; null when the option takes one
    std::vector<std::string> choices; // the values allowed; empty: any
    long min = 0, max = 0;            // max > 0: a whole number from min to max
};

struct Options {
    std::map<std::string, std::string> values; // key to the last value given
    std::vector<std::string> operands;

    bool has(const std::string &key) const { return values.count(key) != 0; }
    std::string get(const std::string &key, const std::string &otherwise) const {
        auto it = values.find(key);
        return it == values.end() ? otherwise : it->second;
    }
};

// false with the reason (an unknown option, a missing or wrong value).
bool parseOptions(const std::vector<std::string> &args, const std::vector<OptionSpec> &table,
                  Options *out, std::string *error);

} // namespace sgitool

#endif
