// The light group of new settings.
#include <vlmops/lights.h>

#include <cstring>

namespace vlmops {

// Gives a light group that is still entirely zero its first values and reports whether it did so.
// A single nonzero byte marks the group as already set and leaves all of it untouched, so values
// chosen earlier survive repeated calls.
bool FillNewLights(LightGroup &lights, int32_t mode, const float (&position)[3], int32_t shininess,
                   uint8_t ambient) {
    static const LightGroup kZero{};
    if (std::memcmp(&lights, &kZero, sizeof lights) != 0)
        return false;
    lights.lightMode = mode;
    for (int i = 0; i < 3; ++i)
        lights.lightPosition[i] = position[i];
    lights.shininess = shininess;
    const uint8_t grey[4] = {0x7F, 0x7F, 0x7F, 0x00};
    const uint8_t ambientGrey[4] = {ambient, ambient, ambient, 0x00};
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(lights.materialSpecular, grey, 4);
    std::memcpy(lights.lightAmbient, ambientGrey, 4);
    std::memcpy(lights.lightDiffuse, grey, 4);
    std::memcpy(lights.lightSpecular, white, 4);
    return true;
}

} // namespace vlmops
