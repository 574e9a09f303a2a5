// The reasons of a failure, read back from the host log.
#include "logreasons.h"

#include "vlmhost/logger.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vlmrender {

std::string withLogReasons(const std::string &message, int since) {
    const int n = vlmhostLogCount();
    std::vector<std::string> reasons;
    std::string place;
    // A negative since starts at entry 0; one at or past the count leaves the message unchanged.
    for (int i = std::max(since, 0); i < n; ++i) {
        VlmLogEntry e{};
        if (vlmhostLogEntry(i, &e) != 0)
            continue;
        // Each entry with a line number overwrites the place, even one without a text, so the last
        // one wins.
        if (e.line >= 0)
            place = std::string(e.source ? e.source : "") + ":" + std::to_string(e.line);
        if (e.text && *e.text && std::strcmp(e.text, " ") != 0 &&
            std::find(reasons.begin(), reasons.end(), e.text) == reasons.end())
            reasons.push_back(e.text);
    }
    std::string out = message;
    // Message "m" with reasons "a" and "b" becomes "m: a; b".
    for (size_t i = 0; i < reasons.size(); ++i)
        out += (i ? "; " : ": ") + reasons[i];
    if (!place.empty())
        out += " (logged at " + place + ")";
    return out;
}

} // namespace vlmrender
