// The shader programs shared by all instances, with their uniform locations
// looked up once after linking.
#ifndef KS3D_SHADER_H
#define KS3D_SHADER_H

#include <GL/glew.h>

struct Ks3dProgram {
    GLuint program;
    // Uniform locations (-1 where the program has no such uniform).
    GLint models, view, projection, biasLight;
    GLint viewPos, lightPos, lightAmbient, lightDiffuse, lightSpecular;
    GLint matspecular, matshininess;
    GLint ytex, utex, vtex, yuvatex, chromaScale;
    GLint hardalpha, useglobalalpha, globalalpha;
    GLint shadowMap, shadowmapWidth, shadowmapHeight;
    GLint pictureSamples; // the read-back pass's
};

// The lit, shadowed and depth programs of each kind of texture: [kind] 0
// planar 4:2:0, 1 packed YUVA; [lookup] a Ks3dLookup (footprint.h): 0 the
// filtered lookups, 1 one tap, for draws whose every pixel's footprint is
// about round, 2 the texel itself, for draws of a picture at rest; [unlit]
// 1 the lit stage for draws without light (the colour as it is). Null
// until first used (ks3dSlotProgram).
struct Ks3dPrograms {
    Ks3dProgram *lit[2][3][2];   // [unlit][lookup][kind]
    Ks3dProgram *shadowed[3][2]; // [lookup][kind]
    Ks3dProgram *depth[2];
    Ks3dProgram *words; // the read-back pass: resolved samples to YUVA words
    bool wideShadows;   // the shadowed program reads the map without comparison
};

// The shadow filter the shadowed program is built with when the shared
// context is made: nine bilinear depth-compare lookups, or the first filter
// of 25 lookups compared in the shader (kept for tests and measurements as
// the reference of the look).
enum class Ks3dShadowFilter { Compare, Wide };
extern Ks3dShadowFilter g_ks3dShadowFilter;

// The programs' record and the read-back pass's program, which every frame
// uses; 0, or -1 (logged) with nothing left. The lit, shadowed and depth
// programs are built on first use: a scene draws with a few of the 20, and
// each costs about a millisecond and a half to build.
int ks3dCreatePrograms();
void ks3dDeletePrograms();

// Which program a pass draws with: the family and, for the lit and shadowed
// ones, the lookup and the kind of texture (and unlit, for the lit ones);
// the depth programs by kind. Family None: the pass has no such program.
enum class Ks3dFamily : char { None, Lit, Shadowed, Depth };
struct Ks3dProgramSlot {
    Ks3dFamily family;
    int unlit, lookup, kind;
};

// The slot's program, built when first asked for; null (logged) when it
// cannot be built (asked again, it is built again) or the slot is None.
const Ks3dProgram *ks3dSlotProgram(const Ks3dProgramSlot &slot);

#endif
