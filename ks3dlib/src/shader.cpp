// Shader programs: YUV textures to RGB, Phong lighting, a filtered
// shadow-map lookup, and the depth pass.
#include "shader.h"

#include <initializer_list>
#include <new>
#include <string>

#include "3dlib.h"
#include "batch.h"

Ks3dShadowFilter g_ks3dShadowFilter = Ks3dShadowFilter::Compare;

namespace {

constexpr const char *kSource = "src\\shader";

// Every vertex stage reads its model matrix from the array `models` at
// the vertex's slot: the sub-model of a batched draw (batch.h), 0 for a
// draw of one group.
#define KS3D_MODEL_MATRIX                                                                          \
    "in float aSlot;\n"                                                                            \
    "uniform mat4 models[128];\n"

constexpr const char *kLitVertex = "#version 330\n" KS3D_MODEL_MATRIX R"(
in vec3 aPos;
in vec2 aUV;
in vec3 aNormal;
uniform mat4 view;
uniform mat4 projection;
out vec3 FragPos;
out vec3 Normal;
out vec2 UV;
void main() {
    mat4 model = models[int(aSlot)];
    FragPos = vec3(model * vec4(aPos, 1.0));
    Normal = mat3(transpose(inverse(model))) * aNormal;
    gl_Position = projection * view * vec4(FragPos, 1.0);
    UV = vec2(aUV.x, 1.0 - aUV.y);
}
)";

constexpr const char *kShadowedVertex = "#version 330\n" KS3D_MODEL_MATRIX R"(
in vec3 aPos;
in vec2 aUV;
in vec3 aNormal;
uniform mat4 view;
uniform mat4 projection;
uniform mat4 biasLight;
out vec3 FragPos;
out vec3 Normal;
out vec2 UV;
out vec4 ShadowCoord;
void main() {
    mat4 model = models[int(aSlot)];
    FragPos = vec3(model * vec4(aPos, 1.0));
    Normal = mat3(transpose(inverse(model))) * aNormal;
    gl_Position = projection * view * vec4(FragPos, 1.0);
    UV = vec2(aUV.x, 1.0 - aUV.y);
    ShadowCoord = biasLight * vec4(FragPos, 1.0);
}
)";

// How the filtered lookups read the picture: trilinear taps spread along
// the long axis of the pixel's footprint in the texture, taken from the
// screen derivatives of the texture coordinates. A footprint up to 1.25
// times longer than wide takes one tap (a plain trilinear lookup, as for
// every picture seen face-on); a longer one takes as many taps as it is
// times longer, but no more than the texels its long axis spans, and at
// most maxTaps, each filtered over its share of the long axis (at the level
// of the shorter axis, or of a quarter of the long one beyond four). A
// picture magnified along both axes (a small picture stretched over the
// frame) thus takes one tap, read at level 0 as every tap was: more taps,
// less than a texel apart, would only blur it. The driver's own
// anisotropic filter is never used: on llvmpipe it costs as much at level
// 2 as at 16 and walks every texel of the footprint's bounding box, without
// bound for a triangle seen almost edge-on; here the taps are bounded, so
// no footprint guard is needed.
// Footprints are measured in the texels of `size`; the chroma planes use
// the luma plane's footprint (the same place in the picture). The tap loops
// test at their end: llvmpipe runs a loop's body, for pixels all masked
// off, once more after the last pixel's test fails, so a test at the top
// would cost a frontal pixel two taps.
#define KS3D_FOOTPRINT                                                                             \
    "#if ONE_TAP\n"                                                                                \
    "const int maxTaps = 1;\n"                                                                     \
    "#else\n"                                                                                      \
    "const int maxTaps = 4;\n"                                                                     \
    "#endif\n"                                                                                     \
    "struct Footprint { vec2 along; vec2 across; int taps; };\n"                                   \
    "Footprint footprintAt(vec2 size) {\n"                                                         \
    "    vec2 dx = dFdx(UV);\n"                                                                    \
    "    vec2 dy = dFdy(UV);\n"                                                                    \
    "    float lx = length(dx * size);\n"                                                          \
    "    float ly = length(dy * size);\n"                                                          \
    "    Footprint f;\n"                                                                           \
    "    vec2 major = lx >= ly ? dx : dy;\n"                                                       \
    "    f.across = lx >= ly ? dy : dx;\n"                                                         \
    "    float longer = max(lx, ly);\n"                                                            \
    "    float ratio = longer / max(min(lx, ly), 1e-6);\n"                                         \
    "    f.taps = maxTaps == 1 || ratio <= 1.25\n"                                                 \
    "                 ? 1\n"                                                                       \
    "                 : int(min(ceil(min(ratio, longer)), float(maxTaps)));\n"                     \
    "    f.along = major / float(f.taps);\n"                                                       \
    "    return f;\n"                                                                              \
    "}\n"                                                                                          \
    "vec2 tapAt(Footprint f, int i) {\n"                                                           \
    "    return UV + f.along * (float(i) + 0.5 - 0.5 * float(f.taps));\n"                          \
    "}\n"

// Where a picture is shown 1:1 (one texel per pixel step along each axis,
// upright or mirrored, and the pixel centres on the texel centres: a picture
// at rest filling the frame), the lookups read the texel itself, which the
// filters cannot give exactly (trilinear filtering blends in a trace of the
// next level). Such
// a pixel's chroma is the one the 4:2:0 planes hold for its 2 x 2 block,
// the last one for the odd last row or column of an odd size: what the
// host's planar-to-packed conversion gives. Elsewhere the chroma planes are
// read at half the luma texel coordinate: the same place for even sizes;
// for odd sizes (chromaScale, set per draw, is not 1) the planes cover one
// luma texel less, and the place is kept inside the plane. Both lookups are
// made for every pixel: the filtered one takes derivatives, which are
// defined only where every pixel of the quad runs. (llvmpipe also runs the
// branch of the other texture kind with no pixel enabled: its lookups must
// stay as cheap as they were.)
#define KS3D_SAMPLING                                                                              \
    "const float restStep = 0.001;\n"                                                              \
    "const float restCentre = 1.0 / 64.0;\n"                                                       \
    "bool restTexel(vec2 size, out ivec2 texel) {\n"                                               \
    "    vec2 t = UV * size;\n"                                                                    \
    "    vec2 dx = dFdx(t);\n"                                                                     \
    "    vec2 dy = dFdy(t);\n"                                                                     \
    "    bool unit = abs(abs(dx.x) - 1.0) < restStep && abs(dx.y) < restStep &&\n"                 \
    "                abs(dy.x) < restStep && abs(abs(dy.y) - 1.0) < restStep;\n"                   \
    "    vec2 offCentre = abs(fract(t) - 0.5);\n"                                                  \
    "    texel = clamp(ivec2(floor(t)), ivec2(0), ivec2(size) - 1);\n"                             \
    "    return unit && offCentre.x < restCentre && offCentre.y < restCentre;\n"                   \
    "}\n"                                                                                          \
    "uniform vec2 chromaScale;\n"                                                                  \
    "vec3 yuvAt(Footprint f, vec2 chromaSize) {\n"                                                 \
    "    vec3 sum = vec3(0.0);\n"                                                                  \
    "    int i = 0;\n"                                                                             \
    "    do {\n"                                                                                   \
    "        vec2 st = tapAt(f, i);\n"                                                             \
    "        vec2 kept = chromaScale == vec2(1.0)\n"                                               \
    "                        ? st\n"                                                               \
    "                        : min(st * chromaScale, (chromaSize - 0.5) / chromaSize);\n"          \
    "        sum += vec3(textureGrad(Ytex, st, f.along, f.across).r,\n"                            \
    "                    textureGrad(Utex, kept, f.along, f.across).r,\n"                          \
    "                    textureGrad(Vtex, kept, f.along, f.across).r);\n"                         \
    "    } while (++i < f.taps);\n"                                                                \
    "    return sum / float(f.taps);\n"                                                            \
    "}\n"                                                                                          \
    "vec4 packedAt(Footprint f) {\n"                                                               \
    "    vec4 sum = vec4(0.0);\n"                                                                  \
    "    int i = 0;\n"                                                                             \
    "    do {\n"                                                                                   \
    "        sum += textureGrad(YUVAtex, tapAt(f, i), f.along, f.across);\n"                       \
    "    } while (++i < f.taps);\n"                                                                \
    "    return sum / float(f.taps);\n"                                                            \
    "}\n"

// The colour part shared by the lit and shadowed fragment stages. The
// conversion to RGB is the exact inverse of the read-back's integer
// conversion: red and blue are Y + V - 127 and Y + U - 127 (the read-back
// rounds the differences down), green puts the weighted sum half a level
// above Y, so that every colour of the RGB cube reads back as it was drawn.
#define KS3D_FRAGMENT_COMMON                                                                       \
    "in vec3 FragPos;\n"                                                                           \
    "in vec3 Normal;\n"                                                                            \
    "in vec2 UV;\n" KS3D_FOOTPRINT "out vec4 FragColor;\n"                                         \
    "uniform vec3 viewPos;\n"                                                                      \
    "uniform vec3 lightPos;\n"                                                                     \
    "uniform vec3 lightAmbient;\n"                                                                 \
    "uniform vec3 lightDiffuse;\n"                                                                 \
    "uniform vec3 lightSpecular;\n"                                                                \
    "uniform vec3 matspecular;\n"                                                                  \
    "uniform float matshininess;\n"                                                                \
    "uniform sampler2D Ytex;\n"                                                                    \
    "uniform sampler2D Utex;\n"                                                                    \
    "uniform sampler2D Vtex;\n"                                                                    \
    "uniform sampler2D YUVAtex;\n"                                                                 \
    "uniform int hardalpha;\n"                                                                     \
    "uniform int useglobalalpha;\n"                                                                \
    "uniform float globalalpha;\n" KS3D_SAMPLING "vec3 litColour(out float alpha) {\n"             \
    "    float y; float u; float v;\n"                                                             \
    "    ivec2 texel;\n"                                                                           \
    "#if PLANAR\n"                                                                                 \
    "        vec2 lumaSize = vec2(textureSize(Ytex, 0));\n"                                        \
    "        vec2 chromaSize = vec2(textureSize(Utex, 0));\n"                                      \
    "        bool rest = restTexel(lumaSize, texel);\n"                                            \
    "        ivec2 c = min(texel / 2, ivec2(chromaSize) - 1);\n"                                   \
    "        vec3 fetched = vec3(texelFetch(Ytex, texel, 0).r, texelFetch(Utex, c, 0).r,\n"        \
    "                            texelFetch(Vtex, c, 0).r);\n"                                     \
    "#if AT_REST\n"                                                                                \
    "        vec3 yuv = fetched;\n"                                                                \
    "#else\n"                                                                                      \
    "        vec3 filtered = yuvAt(footprintAt(lumaSize), chromaSize);\n"                          \
    "        vec3 yuv = rest ? fetched : filtered;\n"                                              \
    "#endif\n"                                                                                     \
    "        y = yuv.x; u = yuv.y; v = yuv.z;\n"                                                   \
    "        alpha = 1.0;\n"                                                                       \
    "#else\n"                                                                                      \
    "        vec2 size = vec2(textureSize(YUVAtex, 0));\n"                                         \
    "        bool rest = restTexel(size, texel);\n"                                                \
    "        vec4 fetched = texelFetch(YUVAtex, texel, 0);\n"                                      \
    "#if AT_REST\n"                                                                                \
    "        vec4 s = fetched;\n"                                                                  \
    "#else\n"                                                                                      \
    "        vec4 filtered = packedAt(footprintAt(size));\n"                                       \
    "        vec4 s = rest ? fetched : filtered;\n"                                                \
    "#endif\n"                                                                                     \
    "        y = s.a; u = s.b; v = s.g; alpha = s.r;\n"                                            \
    "#endif\n"                                                                                     \
    "    if (useglobalalpha == 1) alpha = globalalpha;\n"                                          \
    "    float r = y + v - 127.0 / 255.0;\n"                                                       \
    "    float b = y + u - 127.0 / 255.0;\n"                                                       \
    "    float g = (y + 0.5 / 255.0 - 0.299 * r - 0.114 * b) / 0.587;\n"                           \
    "    vec3 colour = vec3(r, g, b);\n"                                                           \
    "#if UNLIT\n"                                                                                  \
    "    return colour;\n"                                                                         \
    "#else\n"                                                                                      \
    "    vec3 ambient = lightAmbient * colour;\n"                                                  \
    "    vec3 N = normalize(Normal);\n"                                                            \
    "    vec3 L = normalize(lightPos - FragPos);\n"                                                \
    "    float diff = max(dot(N, L), 0.0);\n"                                                      \
    "    vec3 diffuse = lightDiffuse * diff * colour;\n"                                           \
    "    vec3 V = normalize(viewPos - FragPos);\n"                                                 \
    "    vec3 R = reflect(-L, N);\n"                                                               \
    "    float highlight = pow(max(dot(V, R), 0.0), matshininess);\n"                              \
    "    vec3 specular = lightSpecular * highlight * matspecular;\n"                               \
    "    return ambient + diffuse + specular;\n"                                                   \
    "#endif\n"                                                                                     \
    "}\n"                                                                                          \
    "vec3 shown(vec3 c) {\n"                                                                       \
    "#if UNLIT\n"                                                                                  \
    "    return c;\n"                                                                              \
    "#endif\n"                                                                                     \
    "    bool unlit = lightAmbient == vec3(1.0) && lightDiffuse == vec3(0.0) &&\n"                 \
    "                 lightSpecular * matspecular == vec3(0.0);\n"                                 \
    "    return unlit ? c : clamp(c, 0.0, 1.0);\n"                                                 \
    "}\n"

constexpr const char *kLitFragment =
    KS3D_FRAGMENT_COMMON "void main() {\n"
                         "    float alpha;\n"
                         "    vec3 result = litColour(alpha);\n"
                         "    if (hardalpha == 1 && alpha < 0.5) discard;\n"
                         "    FragColor = vec4(shown(result), alpha);\n"
                         "}\n";

// The shadowed fragment stage: the lit colour darkened by the share of the
// neighbourhood of its place in the shadow map that lies behind a nearer
// surface (shadowedShare, defined before it).
#define KS3D_SHADOWED_MAIN                                                                         \
    "const float shadowStrength = 1.5;\n"                                                          \
    "void main() {\n"                                                                              \
    "    float alpha;\n"                                                                           \
    "    vec3 result = litColour(alpha);\n"                                                        \
    "    float total = shadowedShare();\n"                                                         \
    "    float visibility = 1.0 - (total * ShadowCoord.w) / shadowStrength;\n"                     \
    "    result = result * visibility;\n"                                                          \
    "    if (hardalpha == 1 && alpha < 0.5) discard;\n"                                            \
    "    FragColor = vec4(shown(result), alpha);\n"                                                \
    "}\n"

// The shadow map is read through the depth-compare sampler with linear
// filtering: each lookup compares the four nearest stored depths with the
// fragment's and blends the four answers bilinearly. Four such lookups, 2.5
// texels apart, span the 5 x 5 texels the first filter (below) read one by
// one, and give its soft edge within a few levels.
constexpr const char *kShadowedFragment = KS3D_FRAGMENT_COMMON
    "in vec4 ShadowCoord;\n"
    "uniform sampler2DShadow shadowMap;\n"
    "uniform float shadowmapWidth;\n"
    "uniform float shadowmapHeight;\n"
    "const float tapStep = 2.5;\n"
    "const float bias = 0.0002;\n"
    "float shadowedShare() {\n"
    "    vec2 texel = tapStep / vec2(shadowmapWidth, shadowmapHeight);\n"
    "    float lit = 0.0;\n"
    "    for (int x = 0; x <= 1; x++) {\n"
    "        for (int y = 0; y <= 1; y++) {\n"
    "            lit += texture(shadowMap, vec3(ShadowCoord.xy + (vec2(x, y) - 0.5) * texel,\n"
    "                                           ShadowCoord.z - bias));\n"
    "        }\n"
    "    }\n"
    "    return 1.0 - lit / 4.0;\n"
    "}\n" KS3D_SHADOWED_MAIN;

// The first filter, kept as the reference of the look (tests): the map read
// with comparison switched off (its first component carries the stored
// depth), 25 linear lookups one texel apart, each compared in the shader.
constexpr const char *kWideShadowedFragment = KS3D_FRAGMENT_COMMON
    "in vec4 ShadowCoord;\n"
    "uniform sampler2D shadowMap;\n"
    "uniform float shadowmapWidth;\n"
    "uniform float shadowmapHeight;\n"
    "const int pcfCount = 2;\n"
    "const float totalTexels = float((pcfCount * 2 + 1) * (pcfCount * 2 + 1));\n"
    "const float bias = 0.0002;\n"
    "float shadowedShare() {\n"
    "    float texelWidth = 1.0 / shadowmapWidth;\n"
    "    float texelHeight = 1.0 / shadowmapHeight;\n"
    "    float total = 0.0;\n"
    "    for (int x = -pcfCount; x <= pcfCount; x++) {\n"
    "        for (int y = -pcfCount; y <= pcfCount; y++) {\n"
    "            float d = texture(shadowMap, ShadowCoord.xy + vec2(x * texelWidth, y * "
    "texelHeight)).r;\n"
    "            if (ShadowCoord.z - bias > d) total += 1.0;\n"
    "        }\n"
    "    }\n"
    "    return total / totalTexels;\n"
    "}\n" KS3D_SHADOWED_MAIN;

constexpr const char *kDepthVertex = "#version 330\n" KS3D_MODEL_MATRIX R"(
in vec3 aPos;
in vec2 aUV;
uniform mat4 view;
uniform mat4 projection;
out vec2 UV;
void main() {
    gl_Position = projection * view * models[int(aSlot)] * vec4(aPos, 1.0);
    UV = vec2(aUV.x, 1.0 - aUV.y);
}
)";

// Planar pictures are opaque: only a packed one's alpha is read.
constexpr const char *kDepthFragment = R"(in vec2 UV;
out float FragmentDepth;
uniform sampler2D YUVAtex;
uniform int hardalpha;
uniform int useglobalalpha;
uniform float globalalpha;
void main() {
    float alpha = 1.0;
#if !PLANAR
    alpha = texture(YUVAtex, UV).r;
#endif
    if (useglobalalpha == 1) alpha = globalalpha;
    if (hardalpha == 1 && alpha < 0.5) discard;
    FragmentDepth = gl_FragCoord.z;
}
)";

// The read-back pass: one triangle over the whole target, whose every pixel
// becomes the packed YUVA word (Y << 24 | U << 16 | V << 8 | A) of its
// resolved colour, top row first. It gives the words the blit-and-convert
// read-back gives, bit for bit: the samples are averaged as the driver's
// resolve does (summed in order, times 1 / samples), the average is cut to
// half precision as llvmpipe stores it in the resolved target (towards zero,
// through the bits: exact), and its 8-bit levels and the integer weights are
// those of ks3dYuvaOfRgb.
constexpr const char *kWordsVertex = R"(#version 330
void main() {
    vec2 corner = vec2(float((gl_VertexID & 1) << 2), float((gl_VertexID & 2) << 1));
    gl_Position = vec4(corner - 1.0, 0.0, 1.0);
}
)";

// Follows a prefix that gives the version and SAMPLES, the target's sample
// count: with a constant count the loop is unrolled and every fetch names
// its sample, which llvmpipe reads for about a quarter less than through a
// counter.
constexpr const char *kWordsFragment = R"(uniform sampler2DMS pictureSamples;
out uint word;
// The 8-bit level of a channel: the value cut to half precision (towards
// zero: in the normal range of half precision, the low 13 bits of the
// float's mantissa dropped), times 255, rounded half away from zero and
// held to +-4096; 0 for what is not a number and for what half precision
// holds only below its normal range (levels under 1/64 there).
int levelOf(float value) {
    uint bits = floatBitsToUint(value);
    uint size = bits & 0x7FFFFFFFu;
    float cut = uintBitsToFloat(size & 0xFFFFE000u);
    int level = int(floor(min(cut * 255.0, 4096.0) + 0.5));
    level = size > 0x7F800000u || size < 0x38800000u ? 0 : level;
    return (bits & 0x80000000u) != 0u ? -level : level;
}
void main() {
    ivec2 size = textureSize(pictureSamples);
    ivec2 at = ivec2(int(gl_FragCoord.x), size.y - 1 - int(gl_FragCoord.y));
    vec4 sum = vec4(0.0);
    for (int i = 0; i < SAMPLES; ++i)
        sum += texelFetch(pictureSamples, at, i);
    vec4 colour = sum * (1.0 / float(SAMPLES));
    int r = levelOf(colour.r);
    int g = levelOf(colour.g);
    int b = levelOf(colour.b);
    int y = clamp((19595 * r + 38469 * g + 7471 * b) >> 16, 16, 235);
    int u = clamp(((58064 * b - 38469 * g - 19595 * r) >> 16) + 128, 16, 240);
    int v = clamp(((45940 * r - 38469 * g - 7471 * b) >> 16) + 128, 16, 240);
    word = uint(y) << 24 | uint(u) << 16 | uint(v) << 8 | 0xFFu;
}
)";

// A shader from the given texts, one after the other.
GLuint compile(GLenum kind, std::initializer_list<const char *> texts) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, static_cast<GLsizei>(texts.size()), texts.begin(), nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        KS3D_WARNING(kSource);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void lookUp(Ks3dProgram *p) {
    const GLuint g = p->program;
    p->models = glGetUniformLocation(g, "models");
    p->view = glGetUniformLocation(g, "view");
    p->projection = glGetUniformLocation(g, "projection");
    p->biasLight = glGetUniformLocation(g, "biasLight");
    p->viewPos = glGetUniformLocation(g, "viewPos");
    p->lightPos = glGetUniformLocation(g, "lightPos");
    p->lightAmbient = glGetUniformLocation(g, "lightAmbient");
    p->lightDiffuse = glGetUniformLocation(g, "lightDiffuse");
    p->lightSpecular = glGetUniformLocation(g, "lightSpecular");
    p->matspecular = glGetUniformLocation(g, "matspecular");
    p->matshininess = glGetUniformLocation(g, "matshininess");
    p->ytex = glGetUniformLocation(g, "Ytex");
    p->utex = glGetUniformLocation(g, "Utex");
    p->vtex = glGetUniformLocation(g, "Vtex");
    p->yuvatex = glGetUniformLocation(g, "YUVAtex");
    p->chromaScale = glGetUniformLocation(g, "chromaScale");
    p->hardalpha = glGetUniformLocation(g, "hardalpha");
    p->useglobalalpha = glGetUniformLocation(g, "useglobalalpha");
    p->globalalpha = glGetUniformLocation(g, "globalalpha");
    p->shadowMap = glGetUniformLocation(g, "shadowMap");
    p->shadowmapWidth = glGetUniformLocation(g, "shadowmapWidth");
    p->shadowmapHeight = glGetUniformLocation(g, "shadowmapHeight");
    p->pictureSamples = glGetUniformLocation(g, "pictureSamples");
}

// The first line of the lit and shadowed fragment stages, which are built
// once for each kind of texture (PLANAR 1: the three planes of 4:2:0, 0:
// packed YUVA): llvmpipe runs both sides of a branch, so one program for
// both kinds would make every pixel pay for the lookups of both.
//
// The one-tap programs (ONE_TAP 1) of the lit and shadowed stages take a
// single trilinear tap, as the filtered ones do for a footprint that is
// about round, without working out the tap count or running the tap loop.
// Draws whose every pixel has such a footprint use them (footprint.h). The
// programs of pictures at rest (AT_REST 1) read every pixel's texel itself,
// as the others do where a pixel shows its picture 1:1; draws known to do so
// at every pixel use them (footprint.h). The
// unlit programs (UNLIT 1) of the lit stage show the picture's colour as
// it is, which the lit ones give under full ambient light without diffuse
// or specular light, without working out the light.
std::string prefixOf(int kind, int lookup, int unlit) {
    return std::string("#version 330\n#define PLANAR ") + (kind == 0 ? "1" : "0") +
           "\n#define ONE_TAP " + (lookup >= 1 ? "1" : "0") + "\n#define AT_REST " +
           (lookup == 2 ? "1" : "0") + "\n#define UNLIT " + (unlit == 1 ? "1" : "0") + "\n";
}

// One program, or null (logged) when a stage fails to compile or the link
// fails. A fragment stage without its own version line follows `prefix`.
Ks3dProgram *build(const char *vertexText, const char *fragmentText, bool withNormal,
                   const char *prefix = "") {
    Ks3dProgram *p = new (std::nothrow) Ks3dProgram{};
    if (p == nullptr) {
        KS3D_ERROR(kSource);
        return nullptr;
    }
    const GLuint vertex = compile(GL_VERTEX_SHADER, {vertexText});
    if (vertex == 0) {
        delete p;
        return nullptr;
    }
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, {prefix, fragmentText});
    if (fragment == 0) {
        glDeleteShader(vertex);
        delete p;
        return nullptr;
    }
    p->program = glCreateProgram();
    glAttachShader(p->program, vertex);
    glAttachShader(p->program, fragment);
    glBindAttribLocation(p->program, 0, "aPos");
    glBindAttribLocation(p->program, 1, "aUV");
    glBindAttribLocation(p->program, KS3D_SLOT_ATTRIBUTE, "aSlot");
    if (withNormal) {
        glBindAttribLocation(p->program, 2, "aNormal");
    }
    glLinkProgram(p->program);
    GLint ok = GL_FALSE;
    glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (ok != GL_TRUE || ks3dFaultHit(Ks3dFault::Programs)) {
        KS3D_WARNING(kSource);
        glDeleteProgram(p->program);
        delete p;
        return nullptr;
    }
    lookUp(p);
    return p;
}

void destroy(Ks3dProgram *&p) {
    if (p != nullptr) {
        glDeleteProgram(p->program);
        delete p;
        p = nullptr;
    }
}

} // namespace

int ks3dCreatePrograms() {
    Ks3dPrograms *programs = new (std::nothrow) Ks3dPrograms{};
    if (programs == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    g_ks3dShared.programs = programs;
    programs->wideShadows = g_ks3dShadowFilter == Ks3dShadowFilter::Wide;
    const std::string prefix =
        "#version 330\n#define SAMPLES " + std::to_string(g_ks3dShared.samples) + "\n";
    programs->words = build(kWordsVertex, kWordsFragment, false, prefix.c_str());
    if (programs->words == nullptr) {
        ks3dDeletePrograms();
        return -1;
    }
    return 0;
}

const Ks3dProgram *ks3dSlotProgram(const Ks3dProgramSlot &slot) {
    Ks3dPrograms *programs = g_ks3dShared.programs;
    if (programs == nullptr || slot.family == Ks3dFamily::None) {
        return nullptr;
    }
    const int kind = slot.kind;
    switch (slot.family) {
    case Ks3dFamily::Lit: {
        Ks3dProgram *&p = programs->lit[slot.unlit][slot.lookup][kind];
        if (p == nullptr) {
            p = build(kLitVertex, kLitFragment, true,
                      prefixOf(kind, slot.lookup, slot.unlit).c_str());
        }
        return p;
    }
    case Ks3dFamily::Shadowed: {
        Ks3dProgram *&p = programs->shadowed[slot.lookup][kind];
        if (p == nullptr) {
            p = build(kShadowedVertex,
                      programs->wideShadows ? kWideShadowedFragment : kShadowedFragment, true,
                      prefixOf(kind, slot.lookup, 0).c_str());
        }
        return p;
    }
    case Ks3dFamily::Depth: {
        Ks3dProgram *&p = programs->depth[kind];
        if (p == nullptr) {
            p = build(kDepthVertex, kDepthFragment, false, prefixOf(kind, 0, 0).c_str());
        }
        return p;
    }
    case Ks3dFamily::None:
        break;
    }
    return nullptr;
}

void ks3dDeletePrograms() {
    Ks3dPrograms *programs = g_ks3dShared.programs;
    if (programs == nullptr) {
        return;
    }
    for (int kind = 0; kind < 2; ++kind) {
        for (int lookup = 0; lookup < 3; ++lookup) {
            destroy(programs->lit[0][lookup][kind]);
            destroy(programs->lit[1][lookup][kind]);
            destroy(programs->shadowed[lookup][kind]);
        }
        destroy(programs->depth[kind]);
    }
    destroy(programs->words);
    delete programs;
    g_ks3dShared.programs = nullptr;
}
