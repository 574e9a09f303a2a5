// Where vlmrender finds the operator directory (KVOPS) and the host's data
// folder (KVHOME) when the environment does not name them.
#ifndef VLMRENDER_DATADIRS_H
#define VLMRENDER_DATADIRS_H

#include <string>

namespace vlmrender {

// In a build tree they lie beside the program's folder (../kvops,
// ../kvhome); installed, under the prefix (lib/vlm3d/kvops,
// share/vlm3d/kvhome), so the program works from any folder.
std::string operatorDirFor(const std::string &programDir);
std::string hostHomeFor(const std::string &programDir);

} // namespace vlmrender

#endif
