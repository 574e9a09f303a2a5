// Repeatable randomness: the seed of the effects' random draws (the flight
// table of VLMTiles2). The host hands it to the plug-ins in KVSEED, beside
// KVOPS and KVHOME; without it they seed from the clock.
#ifndef VLMRENDER_SEED_H
#define VLMRENDER_SEED_H

#include <cstdint>
#include <string>

namespace vlmrender {

extern const char *const kSeedVariable; // "KVSEED"

// A seed as given to --seed or stored in a settings file: 0 ... 4294967295.
bool parseSeed(const std::string &text, uint32_t *seed);
// A fresh seed for a run without --seed.
uint32_t freshSeed();
// Makes the plug-ins of this process (and its workers) draw from `seed`.
void useSeed(uint32_t seed);

// The "seed" of a settings file written by saveSettings; false without one
// (or for a file that cannot be read: loadSettings reports that), false
// with *error when the value is no seed.
bool readSettingsSeed(const std::string &path, uint32_t *seed, std::string *error);

} // namespace vlmrender

#endif
