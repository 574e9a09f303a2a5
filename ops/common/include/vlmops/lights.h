/* The light group of new settings. */
#ifndef VLMOPS_LIGHTS_H
#define VLMOPS_LIGHTS_H

#include <cstdint>

#include <vlmops/opcommon.h>

namespace vlmops {

/* When `lights` is all zero (new settings), gives it light mode `mode`, the
   light at `position`, shininess `shininess`, a grey (0x7F) specular colour
   and diffuse light, an ambient light of grey level `ambient` and a white
   specular light. Whether it was filled. */
bool FillNewLights(LightGroup &lights, int32_t mode, const float (&position)[3], int32_t shininess,
                   uint8_t ambient);

} // namespace vlmops

#endif
