/*
 * Turns a finished SgiCheck into text: a summary line with optional details for people, a JSON
 * object for programs, and a single line naming the first damage to the picture data. The
 * functions keep no state and only read the check, so they can be called in any order once its
 * findings are complete. They rely on the findings being sorted by severity and then by code,
 * which lets the first one stand for the verdict. Severities and code names come from the table
 * behind codeInfo(), so the outputs agree on them.
 */
#include "check/check_report.h"

#include <cstdio>

#include "check/check_findings.h"
#include "common/status_text.h"
#include "formats/sgi_read.h"

namespace sgitool {

namespace {

// Replaces control bytes with '?', so that a newline in a file name cannot split the report line.
// Bytes from 0x80 up stay, which keeps UTF-8 names readable; the cast matters because a signed
// char would make them negative and thus less than 0x20.
std::string plainName(const std::string &name) {
    std::string shown = name;
    for (char &ch : shown)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    return shown;
}

// The longest result, "0x" with 16 digits and the NUL, takes 19 of the 24 bytes. An offset of 672
// gives "0x2a0".
std::string hexOffset(std::int64_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(offset));
    return text;
}

// "row 1 of channel 2 at 0x2a0", "at 0x6", "" for a place without either.
std::string placeName(const Place &place) {
    std::string name = place.row >= 0 ? rowName(place.row, place.channel) : "";
    if (place.offset >= 0) name += (name.empty() ? "at " : " at ") + hexOffset(place.offset);
    return name;
}

// How many bytes the UTF-8 sequence at bytes[at] takes, 0 when it is not
// one (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t utf8Length(const std::string &bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // the second byte's bounds
    // The bytes 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only begin overlong
    // forms, and leads above 0xF4 would pass U+10FFFF, so none of them starts a sequence.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    // Four leads narrow the second byte: E0 and F0 to exclude overlong forms, ED surrogates, and
    // F4 values past U+10FFFF. ED A0 80, for example, would be U+D800 and fails because A0 is
    // above 9F.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    // Must come before the bytes after the lead are read: a sequence cut off by the end of the
    // string counts as invalid.
    if (bytes.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(at + k) < 0x80 || byte(at + k) > 0xBF) return 0;
    return length;
}

// Writes null for a value that was never read, so that a field's initial value is not taken for a
// measured one.
std::string number(std::int64_t value, bool known) { return known ? std::to_string(value) : "null"; }

} // namespace

// Returns the string with its quotes. File names can hold arbitrary bytes, so valid UTF-8 is
// copied and every other byte from 0x80 up is escaped, which keeps the JSON valid UTF-8.
std::string jsonString(const std::string &bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char ch = static_cast<unsigned char>(bytes[i]);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch >= 0x20 && ch < 0x80) {
            out += static_cast<char>(ch);
        } else if (const std::size_t length = ch >= 0x80 ? utf8Length(bytes, i) : 0) {
            // Copies the whole sequence and steps over it; the continue skips the single step at
            // the end of the loop, which would otherwise drop the byte after it.
            out.append(bytes, i, length);
            i += length;
            continue;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
            out += escaped;
        }
        ++i;
    }
    return out + "\"";
}

// Returns an empty string when the header was not described, and checkLines() then leaves out the
// colon before the finding.
std::string describePicture(const SgiCheck &check) {
    if (!check.described) return "";
    const SgiHeaderFacts &f = check.facts;
    std::string text = std::to_string(f.width) + " x " + std::to_string(f.height) + ", " + std::to_string(f.channels) +
                       (f.channels == 1 ? " channel, " : " channels, ") +
                       (f.storage == 1 ? "run-length, " : "verbatim, ") + std::to_string(f.bytesPerSample) +
                       (f.bytesPerSample == 1 ? " byte a sample" : " bytes a sample");
    // A picture of no pixels has no raw size to measure the file by.
    const double pixels = static_cast<double>(f.width) * f.height * f.channels;
    // The raw size is the 512-byte header plus all samples, computed in double so that large
    // header sizes cannot overflow an integer. For 300 x 200 with 3 channels of 1 byte it is
    // 180512, so a run-length file of 90256 bytes shows as 50.0 %.
    const double raw = 512.0 + pixels * f.bytesPerSample;
    if (f.storage == 1 && pixels > 0) {
        char share[32];
        std::snprintf(share, sizeof share, ", %.1f %% of raw", 100.0 * static_cast<double>(check.size) / raw);
        text += share;
    }
    return text;
}

// Always gives the summary line, ending in a newline; `verbose` adds indented lines for each
// finding, for the module's answer and for the reader.
std::string checkLines(const std::string &name, const SgiCheck &check, bool verbose) {
    const Verdict verdict = check.verdict();
    std::string line = verdictName(verdict);
    // Pads "OK", "WARN" and "FAIL" to one width, so that the names of several files line up.
    line.resize(5, ' ');
    line += plainName(name) + "  ";
    const std::string picture = describePicture(check);
    line += picture;
    if (verdict != Verdict::Ok) {
        // The first finding that decides the verdict, and how many more
        // warn or fail.
        std::size_t serious = 0;
        for (const Finding &f : check.findings) serious += codeInfo(f.code).severity != Severity::Note;
        // A verdict other than Ok means there is at least one finding, and the sort order puts one
        // that decides it in front. With one fail, two warnings and a note, serious is 3 and the
        // line ends in "; 2 more findings".
        line += (picture.empty() ? "" : ": ") + check.findings.front().text;
        if (serious > 1) line += "; " + std::to_string(serious - 1) + (serious == 2 ? " more finding" : " more findings");
    }
    line += '\n';
    if (!verbose) return line;

    for (const Finding &f : check.findings) {
        const CodeInfo &info = codeInfo(f.code);
        line += std::string("  ") + severityName(info.severity) + " " + info.name + ": " + f.text;
        // One place that the line has said: where it is. Otherwise each
        // place kept, with its own words.
        const std::string first = f.places.empty() ? "" : placeName(f.places.front());
        // Both numbers are tested because a single add() can count many instances through `times`;
        // such a finding has one site but still gets its place listed below.
        if (f.sites == 1 && f.count == 1) {
            line += first.empty() ? "\n" : " [" + first + "]\n";
            continue;
        }
        line += '\n';
        for (const Place &place : f.places) {
            const std::string where = placeName(place);
            line += "      " + (where.empty() ? place.what : where + ": " + place.what) + "\n";
        }
        // Only the first few places are kept while sites goes on counting: with 3 places kept of
        // 10 sites, the line says "and 7 more".
        if (f.sites > f.places.size())
            line += "      and " + std::to_string(f.sites - f.places.size()) + " more" +
                    (f.places.front().row >= 0 ? " rows\n" : "\n");
    }
    if (check.module.ran) {
        const ModuleVerdict &m = check.module;
        line += "  module: ";
        if (m.status == STATUS_OK)
            line += "loads the file, " + std::to_string(m.rows) + (m.rows == 1 ? " row" : " rows");
        else
            line += std::string(m.loaded ? "refuses the file: " : "the probe refuses the file: ") +
                    describeStatus(m.status);
        line += '\n';
    }
    // Which reader `load` takes the file with.
    if (check.described) line += "  read by: " + readerName(check.facts) + "\n";
    return line;
}

// Gives the line of the first finding that concerns the stored planes, tables or rows, and an
// empty string when there is none. Other codes, such as header faults, are passed over even when
// they fail the file.
std::string firstDamage(const SgiCheck &check) {
    for (const Finding &f : check.findings) {
        switch (f.code) {
        case CheckCode::PlaneCut:
        case CheckCode::TableCut:
        case CheckCode::RowOutside:
        case CheckCode::PacketCut:
        case CheckCode::RowShort:
        case CheckCode::RowLong:
        case CheckCode::ZeroLiteral:
        case CheckCode::ZeroRun: {
            // The place, less the row that the line begins with.
            std::string where = f.places.empty() ? "" : placeName(f.places.front());
            const std::string row = f.places.empty() || f.places.front().row < 0
                                        ? ""
                                        : rowName(f.places.front().row, f.places.front().channel) + " ";
            // For a text beginning "row 3 of channel 0 " and the place "row 3 of channel 0 at
            // 0x2a0", the shared start is erased and the bracket holds just "at 0x2a0". Both are
            // compared because a line given through setText() need not begin with the row.
            if (!row.empty() && f.text.compare(0, row.size(), row) == 0 && where.compare(0, row.size(), row) == 0)
                where.erase(0, row.size());
            return std::string(codeInfo(f.code).name) + ": " + f.text + (where.empty() ? "" : " [" + where + "]");
        }
        default: break;
        }
    }
    return "";
}

// Builds one object on a line of its own, ending in a newline. Verdicts, code names and severities
// are fixed words and go in unescaped; the file name and the findings' texts go through
// jsonString().
std::string checkJson(const std::string &name, const SgiCheck &check) {
    const SgiHeaderFacts &f = check.facts;
    const bool described = check.described;
    std::string out = "{\"name\":" + jsonString(name) + ",\"verdict\":\"" + verdictName(check.verdict()) + "\"";
    // The size depends on `opened`, not on `described`: a file can have a known size although its
    // header gave no picture.
    out += ",\"size\":" + number(static_cast<std::int64_t>(check.size), check.opened);
    out += ",\"width\":" + number(f.width, described) + ",\"height\":" + number(f.height, described) +
           ",\"channels\":" + number(f.channels, described);
    out += std::string(",\"storage\":") +
           (!described ? "null" : f.storage == 1 ? "\"run-length\"" : "\"verbatim\"");
    out += ",\"bytes_per_sample\":" + number(f.bytesPerSample, described);
    out += ",\"module\":";
    if (check.module.ran) {
        out += "{\"status\":" + std::to_string(check.module.status) + ",\"name\":" +
               jsonString(statusText(check.module.status).name) + ",\"step\":\"" +
               (check.module.loaded ? "load" : "probe") + "\"}";
    } else {
        out += "null";
    }
    out += ",\"findings\":[";
    for (std::size_t i = 0; i < check.findings.size(); ++i) {
        const Finding &finding = check.findings[i];
        const CodeInfo &info = codeInfo(finding.code);
        out += std::string(i ? "," : "") + "{\"code\":\"" + info.name + "\",\"severity\":\"" +
               severityName(info.severity) + "\",\"count\":" + std::to_string(finding.count) +
               ",\"text\":" + jsonString(finding.text) + ",\"places\":[";
        for (std::size_t k = 0; k < finding.places.size(); ++k) {
            const Place &p = finding.places[k];
            out += k ? ",{" : "{";
            // A place without a row or an offset omits those keys instead of showing -1. Each
            // optional part brings its own trailing comma, which works because "what" is always
            // written last.
            if (p.row >= 0) out += "\"row\":" + std::to_string(p.row) + ",\"channel\":" + std::to_string(p.channel) + ",";
            if (p.offset >= 0) out += "\"offset\":" + std::to_string(p.offset) + ",";
            out += "\"what\":" + jsonString(p.what) + "}";
        }
        out += "]}";
    }
    return out + "]}\n";
}

} // namespace sgitool
