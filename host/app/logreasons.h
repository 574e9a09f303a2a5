// What the host log says about a failure: the reasons the effects, the
// renderer and the host libraries logged, for messages on stderr and in
// the frei0r log.
#ifndef VLMRENDER_LOGREASONS_H
#define VLMRENDER_LOGREASONS_H

#include <string>

namespace vlmrender {

// `message`, then the texts logged since entry `since` (the count of
// entries before the work began), oldest first and each once, then where
// the last entry was logged: "VLMTiles1 could not set up its render
// context: /srv/a.png: cannot open (No such file or directory) (logged at
// src\vlmtiles1:124)". Entries logged without a text give the place alone.
std::string withLogReasons(const std::string &message, int since = 0);

} // namespace vlmrender

#endif
