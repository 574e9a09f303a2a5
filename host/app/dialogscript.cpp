// The dialog's elements as a table and the script's faults, from the host
// toolkit's record (guiscript.h).
#include "dialogscript.h"

#include <cstdio>

#include <vlmhost/guiscript.h>

namespace vlmrender {

namespace {

// Kinds without a case here still get a row in the table, as "other".
const char *kindName(int kind) {
    switch (kind) {
    case GUI_SHOWN_SLIDER:
        return "slider";
    case GUI_SHOWN_POPUP:
        return "popup";
    case GUI_SHOWN_CHECKBOX:
        return "checkbox";
    case GUI_SHOWN_IMAGEBUTTON:
        return "imagebutton";
    case GUI_SHOWN_TEXTBUTTON:
        return "textbutton";
    case GUI_SHOWN_TAB:
        return "tab";
    default:
        return "other";
    }
}

} // namespace

std::string listElements() {
    std::string out = "id                kind         value  range          state     "
                      "rect (x,y wxh)     label = shown\n";
    char line[512];
    for (int i = 0; i < guiClosedElementCount(); ++i) {
        GuiShownElement e{};
        // An element that cannot be fetched is left out; the rest are still listed.
        if (guiClosedElementGet(i, &e) != 0)
            continue;
        // The buffers hold the longest values: a 64-bit id takes at most 20 digits, 16 hex digits
        // and 5 other characters, and four 32-bit numbers with their signs and separators fill
        // rect exactly, the ending zero included.
        char id[48], range[32], rect[48];
        // An id of 0 is shown as a dash.
        if (e.id)
            std::snprintf(id, sizeof id, "%llu (0x%llX)", static_cast<unsigned long long>(e.id),
                          static_cast<unsigned long long>(e.id));
        else
            std::snprintf(id, sizeof id, "-");
        std::snprintf(range, sizeof range, "%d..%d", e.minimum, e.maximum);
        std::snprintf(rect, sizeof rect, "%d,%d %dx%d", e.x, e.y, e.width, e.height);
        std::snprintf(line, sizeof line, "%-17s %-12s %-6d %-14s %-9s %-18s \"%s\" = \"%s\"\n", id,
                      kindName(e.kind), e.value, range, e.enabled ? "enabled" : "disabled", rect,
                      e.label, e.valueText);
        out += line;
    }
    return out;
}

// The toolkit's own faults come first, in its order, and the note on unused events last; an empty
// list means nothing was found.
std::vector<std::string> scriptFaults(const std::string &eventsFile, int loaded) {
    std::vector<std::string> faults;
    for (int i = 0; i < guiScriptFaultCount(); ++i)
        if (const char *f = guiScriptFault(i))
            faults.emplace_back(f);
    // Events are used from the front, so the first unused one follows those taken: with 10 loaded
    // and 3 left, the message says from event 8 on.
    const int left = guiScriptEventsLeft();
    if (left > 0)
        faults.push_back(eventsFile + ": " + std::to_string(left) +
                         (left == 1 ? " event was" : " events were") +
                         " left when the dialog closed (from event " +
                         std::to_string(loaded - left + 1) + " on)");
    return faults;
}

} // namespace vlmrender
