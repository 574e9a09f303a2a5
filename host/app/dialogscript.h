// Checking a dialog's script: what the dialog showed, and the events a user
// could not have given.
#ifndef VLMRENDER_DIALOGSCRIPT_H
#define VLMRENDER_DIALOGSCRIPT_H

#include <string>
#include <vector>

namespace vlmrender {

// The elements of the dialog as it closed, one line each: id (decimal and
// hex), kind, value, range, enabled or disabled, the rectangle on the
// screen, the label and the value as shown.
std::string listElements();

// The script's faults after the dialog: events aimed at elements not
// shown, hidden or disabled, screenshots not written, and events left when
// the dialog closed (`loaded` events were given, named after `eventsFile`).
std::vector<std::string> scriptFaults(const std::string &eventsFile, int loaded);

} // namespace vlmrender

#endif
