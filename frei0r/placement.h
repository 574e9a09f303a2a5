// Where the frei0r plug-ins find their effects (KVOPS) and the host's data
// folder (KVHOME), with no environment needed: beside the plug-ins' folder
// in a build tree (build/frei0r-1 and build/kvops), under the prefix when
// installed (PREFIX/lib/frei0r-1, PREFIX/lib/vlm3d/kvops and
// PREFIX/share/vlm3d/kvhome), else where the adapters' core library lies
// (a plug-in copied into another frei0r folder). KVOPS and KVHOME in the
// environment win.
#ifndef VLM_FREI0R_PLACEMENT_H
#define VLM_FREI0R_PLACEMENT_H

#include <string>

namespace vlmf0r {

struct DataDirs {
    std::string kvops, kvhome;
    bool found = false; // kvops is a folder
};

// The folders for a plug-in at `adapterPath` whose core library is at
// `corePath`; when none is there, the build tree's place beside the
// plug-in (for the message that names it).
DataDirs dataDirsFor(const std::string &adapterPath, const std::string &corePath);

// Sets KVOPS and KVHOME for the effects unless the environment has them;
// the operator folder in use.
std::string settleDirectories(const std::string &adapterPath);

} // namespace vlmf0r

#endif
