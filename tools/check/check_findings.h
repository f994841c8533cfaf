// The findings of one check as they are gathered: each code's count, its
// first places and, at the end, its line. The check calls add() for every
// instance, so an instance costs a count unless its place is one of the
// first few kept.
#ifndef SGITOOL_CHECK_FINDINGS_H
#define SGITOOL_CHECK_FINDINGS_H

#include <string>
#include <vector>

#include "check/sgi_check.h"

namespace sgitool {

class FindingList {
public:
    FindingList();

    // Counts `times` more instances of `code`; makePlace() gives the Place
    // of this one and is called only while fewer than kPlacesKept are kept.
    // `refuses`: the instance explains that the module refuses the file.
    template <typename MakePlace>
    void add(CheckCode code, MakePlace &&makePlace, bool refuses = false, std::uint64_t times = 1) {
        Finding &f = slots_[static_cast<std::size_t>(code)];
        f.count += times;
        ++f.sites;
        f.refuses = f.refuses || refuses;
        if (f.places.size() < kPlacesKept) f.places.push_back(makePlace());
    }
    std::uint64_t count(CheckCode code) const { return slots_[static_cast<std::size_t>(code)].count; }
    const Place &firstPlace(CheckCode code) const { return slots_[static_cast<std::size_t>(code)].places.front(); }
    // The line of a finding whose instances add up to one statement
    // ("1536 of 1536 rows without a terminating zero").
    void setText(CheckCode code, std::string text) { slots_[static_cast<std::size_t>(code)].text = std::move(text); }

    // The findings found, fail first, then warn, then note, each in code
    // order; a finding without a line of its own gets its first place's
    // words and how many more there are.
    std::vector<Finding> take();

private:
    std::vector<Finding> slots_; // by code; a count of 0 is none
};

// "row 12 of channel 2", as places are named in lines.
std::string rowName(std::int64_t row, std::int64_t channel);

} // namespace sgitool

#endif
