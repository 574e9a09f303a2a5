/* ks3dlib: the offscreen 3D renderer of the effect plug-ins.
 *
 * Every function but ks3dRotateVector takes the instance handle first and
 * checks it against the list of live instances. Functions return 0 or -1,
 * builders a new model id or 0, ks3dInit and ks3dGetRenderFrame a pointer or
 * null. Texture ids and model ids count from 1 per instance and are never
 * reused; sub-model and group numbers count from 1.
 *
 * Colour words: packed YUVA (Y << 24 | U << 16 | V << 8 | A) for the
 * background colour and returned frames; packed RGB (R << 24 | G << 16 |
 * B << 8, low byte ignored on input and 0xFF on output) for lights and
 * materials. Angles are degrees. */
#ifndef KS3DLIB_H
#define KS3DLIB_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include <vlmhost/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KS3D_API __attribute__((visibility("default")))

typedef struct Ks3dInstance Ks3dInstance;

/* Instances and the shared context. */
KS3D_API Ks3dInstance *ks3dInit(int width, int height, int pixelAspect, int flags);
KS3D_API void ks3dExit(Ks3dInstance *instance);

/* Textures. type 1 planar YUV 4:2:0 (host format 7), 2 packed YUVA (host
   format 1); flags bit 0 alpha blend, bit 1 hard alpha, bit 2 global alpha. */
KS3D_API int ks3dAddTexture(Ks3dInstance *instance, int width, int height, int type,
                            unsigned int flags);
KS3D_API int ks3dRemoveTexture(Ks3dInstance *instance, int textureId);
/* The image is borrowed: it must stay alive and unchanged until the next
   ks3dRenderFrame has run; the library never reads it after that frame. */
KS3D_API int ks3dUpdateTexture(Ks3dInstance *instance, int textureId, OpImage *image);
KS3D_API int ks3dSetTextureGlobalAlpha(Ks3dInstance *instance, int textureId, float alpha);
KS3D_API int ks3dGetTextureGlobalAlpha(Ks3dInstance *instance, int textureId, float *alpha);
KS3D_API int ks3dSet3DModelTexture(Ks3dInstance *instance, uint32_t modelId, int subModel,
                                   int textureId, int group);

/* Vector math: rotates vector[3] in place about Z, then Y, then X. */
KS3D_API int ks3dRotateVector(float *vector, float angleX, float angleY, float angleZ);

/* Frames. The returned image (host format 1, output size, top row first)
   belongs to the caller. */
KS3D_API int ks3dRenderFrame(Ks3dInstance *instance);
KS3D_API OpImage *ks3dGetRenderFrame(Ks3dInstance *instance);

/* Background: mode 1 colour (packed YUVA), 2 the given texture. */
KS3D_API int ks3dSetBackground(Ks3dInstance *instance, int mode, uint32_t colour, int textureId);
KS3D_API int ks3dSetBackgroundZPos(Ks3dInstance *instance, float z);
KS3D_API int ks3dGetBackgroundMaterialSpecularColor(Ks3dInstance *instance, uint32_t *colour);
KS3D_API int ks3dSetBackgroundMaterialSpecularColor(Ks3dInstance *instance, uint32_t colour);
KS3D_API int ks3dGetBackgroundMaterialShininess(Ks3dInstance *instance, int *shininess);
KS3D_API int ks3dSetBackgroundMaterialShininess(Ks3dInstance *instance, unsigned int shininess);
KS3D_API int ks3dGetBackgroundFullAmbientLight(Ks3dInstance *instance, int *fullAmbient);
KS3D_API int ks3dSetBackgroundFullAmbientLight(Ks3dInstance *instance, int fullAmbient);

/* Light. */
KS3D_API int ks3dGetLightPos(Ks3dInstance *instance, float *position);
KS3D_API int ks3dSetLightPos(Ks3dInstance *instance, float x, float y, float z);
KS3D_API int ks3dGetLightAmbientColor(Ks3dInstance *instance, uint32_t *colour);
KS3D_API int ks3dSetLightAmbientColor(Ks3dInstance *instance, uint32_t colour);
KS3D_API int ks3dGetLightDiffuseColor(Ks3dInstance *instance, uint32_t *colour);
KS3D_API int ks3dSetLightDiffuseColor(Ks3dInstance *instance, uint32_t colour);
KS3D_API int ks3dGetLightSpecularColor(Ks3dInstance *instance, uint32_t *colour);
KS3D_API int ks3dSetLightSpecularColor(Ks3dInstance *instance, uint32_t colour);

/* Models: registry, transforms, material, fitting. */
KS3D_API int ks3dRemove3DModel(Ks3dInstance *instance, uint32_t modelId);
KS3D_API int ks3dGet3DModelBoundingBox(Ks3dInstance *instance, uint32_t modelId, float *minX,
                                       float *maxX, float *minY, float *maxY, float *minZ,
                                       float *maxZ);
KS3D_API int ks3dGet3DModelPos(Ks3dInstance *instance, uint32_t modelId, float *position);
KS3D_API int ks3dSet3DModelPos(Ks3dInstance *instance, uint32_t modelId, float x, float y, float z);
KS3D_API int ks3dGet3DModelScale(Ks3dInstance *instance, uint32_t modelId, float *scale);
KS3D_API int ks3dSet3DModelScale(Ks3dInstance *instance, uint32_t modelId, float x, float y,
                                 float z);
KS3D_API int ks3dGet3DModelLocalRot(Ks3dInstance *instance, uint32_t modelId, float *rotation);
KS3D_API int ks3dSet3DModelLocalRot(Ks3dInstance *instance, uint32_t modelId, float x, float y,
                                    float z);
KS3D_API int ks3dGet3DModelWorldRot(Ks3dInstance *instance, uint32_t modelId, float *rotation);
KS3D_API int ks3dSet3DModelWorldRot(Ks3dInstance *instance, uint32_t modelId, float x, float y,
                                    float z);
KS3D_API int ks3dGet3DModelMaterialSpecularColor(Ks3dInstance *instance, uint32_t modelId,
                                                 uint32_t *colour);
KS3D_API int ks3dSet3DModelMaterialSpecularColor(Ks3dInstance *instance, uint32_t modelId,
                                                 uint32_t colour);
KS3D_API int ks3dGet3DModelMaterialShininess(Ks3dInstance *instance, uint32_t modelId,
                                             int *shininess);
KS3D_API int ks3dSet3DModelMaterialShininess(Ks3dInstance *instance, uint32_t modelId,
                                             unsigned int shininess);
KS3D_API int ks3dGet3DSubModelPos(Ks3dInstance *instance, uint32_t modelId, int subModel,
                                  float *position);
KS3D_API int ks3dSet3DSubModelPos(Ks3dInstance *instance, uint32_t modelId, int subModel, float x,
                                  float y, float z);
KS3D_API int ks3dGet3DSubModelRot(Ks3dInstance *instance, uint32_t modelId, int subModel,
                                  float *rotation);
KS3D_API int ks3dSet3DSubModelRot(Ks3dInstance *instance, uint32_t modelId, int subModel, float x,
                                  float y, float z);
KS3D_API int ks3dGet3DSubModelScale(Ks3dInstance *instance, uint32_t modelId, int subModel,
                                    float *scale);
KS3D_API int ks3dSet3DSubModelScale(Ks3dInstance *instance, uint32_t modelId, int subModel, float x,
                                    float y, float z);
KS3D_API int ks3dSet3DModelToFullView(Ks3dInstance *instance, uint32_t modelId);
KS3D_API int ks3dScale3DModelToFullView(Ks3dInstance *instance, uint32_t modelId);

/* Primitive builders. Sizes are byte counts: positions and normals 12 bytes
   each, UVs 8, triangles 36 (nine 1-based numbers: position/UV/normal of
   each corner). */
KS3D_API uint32_t ks3dAdd3DModelVideoRectangle(Ks3dInstance *instance);
KS3D_API uint32_t ks3dAdd3DModelVideoRectangleTiles(Ks3dInstance *instance, unsigned int columns,
                                                    unsigned int rows, int flipType);
KS3D_API uint32_t ks3dAdd3DModelVideoBlock(Ks3dInstance *instance);
KS3D_API uint32_t ks3dAdd3DModelSphere(Ks3dInstance *instance, float radius, int segments);
KS3D_API uint32_t ks3dAddSimple3DModel(Ks3dInstance *instance, const float *positions,
                                       unsigned int positionBytes, const float *uvs,
                                       unsigned int uvBytes, const float *normals,
                                       unsigned int normalBytes, const int32_t *triangles,
                                       unsigned int triangleBytes);
KS3D_API int ks3dModifySimple3DModel(Ks3dInstance *instance, uint32_t modelId,
                                     const float *positions, unsigned int positionBytes,
                                     const float *uvs, unsigned int uvBytes, const float *normals,
                                     unsigned int normalBytes, const int32_t *triangles,
                                     unsigned int triangleBytes);

/* Model file (positions, texture coordinates, normals, triangles). */
KS3D_API uint32_t ks3dLoad3DModel(Ks3dInstance *instance, const char *path);

/* Extruded text. faceId is handed to the host's face cache unchanged (the
   address of a face name); text is zero-terminated UTF-16; flags bit 0: one
   texture spans the whole text. */
KS3D_API uint32_t ks3dAdd3DModelExtrudedFont(Ks3dInstance *instance, intptr_t faceId, float height,
                                             float depth, const char16_t *text, int flags);

#ifdef __cplusplus
}
#endif

#endif
