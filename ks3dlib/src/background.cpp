// The background plane: a frame-shaped two-sided rectangle far behind the
// scene, showing a colour or a caller's texture.
#include "background.h"

#include "mesh.h"
#include "model.h"
#include "texture.h"

namespace {

// Every log entry made here carries this name, and backgroundModel also takes the caller's
// __LINE__, so a failed lookup is logged under the function that asked rather than under the
// helper.
constexpr const char *kSource = "src\\background";

// The first model and its first sub-model, or null (logged).
Ks3dModel *backgroundModel(Ks3dInstance *instance, int line) {
    // The background is found purely by position, as the head of the model list, so it must stay
    // the first model of the instance. The cast relies on the list node lying at the start of
    // Ks3dModel.
    Ks3dModel *model = reinterpret_cast<Ks3dModel *>(hlstFirst(&instance->models));
    if (model == nullptr || hlstFirst(&model->subModels) == nullptr) {
        ks3dLog(LOG_LEVEL_ERROR, line, kSource);
        return nullptr;
    }
    return model;
}

} // namespace

int ks3dBuildBackgroundModel(Ks3dInstance *instance) {
    // The plane is 2 units wide and 2 / a high: with a = 2 the corners lie at x = -1 and 1 and y =
    // -0.5 and 0.5.
    const float a = ks3dFrameAspect();
    const float positions[] = {-1.0f, -1.0f / a, 0.0f, 1.0f,  -1.0f / a, 0.0f,
                               1.0f,  1.0f / a,  0.0f, -1.0f, 1.0f / a,  0.0f};
    const float uvs[] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    const float normals[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f};
    // Each corner is three 1-based numbers, for position, UV and normal, and nine numbers make a
    // triangle. The first two triangles use normal 1 (+z). The last two are the same triangles
    // wound the other way with normal 2 (-z): corners 1, 2, 3 come back as 3, 2, 1. This is what
    // makes the plane two-sided.
    const int32_t triangles[] = {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1,
                                 3, 3, 2, 2, 2, 2, 1, 1, 2, 1, 1, 2, 4, 4, 2, 3, 3, 2};
    // The counts are elements, not floats: 12 position floats are 4 points, and 36 corner numbers
    // are 4 triangles.
    const Ks3dMeshInput input{positions, 4, uvs, 4, normals, 2, triangles, 4};

    Ks3dModel *model = ks3dFaultHit(Ks3dFault::BackgroundModel) ? nullptr : ks3dNewModel();
    if (model == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    Ks3dSubModel *sub = ks3dNewSubModel(1);
    if (sub == nullptr) {
        KS3D_ERROR(kSource);
        ks3dReleaseModel(instance, model, false);
        return -1;
    }
    if (ks3dBuildGroup(sub, 0, input, KS3D_BOUNDS_RESET) != 0) {
        KS3D_ERROR(kSource);
        // The sub-model is not yet linked into the model here, so the two have to be released
        // separately.
        ks3dReleaseSubModel(sub);
        ks3dReleaseModel(instance, model, false);
        return -1;
    }
    hlstAddTail(&model->subModels, &sub->link);
    model->position[2] = -10.0f;
    model->fullAmbient = 1;
    ks3dComputeModelBoundingBox(model);
    instance->backgroundZ = -10.0f;
    // The far distance is kept one unit beyond the plane: z = -10 gives 11. ks3dSetBackgroundZPos
    // applies the same rule and must change along with this one.
    instance->far = 1.0f - instance->backgroundZ;
    // Registration comes last, so no failure above leaves a half-built model in the instance.
    ks3dRegisterModel(instance, model);
    return 0;
}

extern "C" KS3D_API int ks3dSetBackground(Ks3dInstance *instance, int mode, uint32_t colour,
                                          int textureId) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dModel *model = backgroundModel(instance, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    // No null test is needed, because backgroundModel has already refused a model without
    // sub-models.
    Ks3dSubModel *sub = reinterpret_cast<Ks3dSubModel *>(hlstFirst(&model->subModels));
    if (sub->groupCount < 1) {
        KS3D_ERROR(kSource);
        return -1;
    }
    // The texture is looked up before anything is stored, so an unknown id leaves the old
    // background untouched.
    if (mode == 2 && KS3D_FIND_TEXTURE(instance, textureId, kSource) == nullptr) {
        return -1;
    }
    instance->backgroundMode = mode;
    // Modes other than 1 only store the caller's texture id; the colour argument matters in mode 1
    // alone.
    if (mode != 1) {
        sub->textureIds[0] = textureId;
        return 0;
    }
    instance->backgroundColour = colour;
    // Mode 1 ignores textureId and shows the instance's own background texture, whose picture is
    // recoloured below.
    sub->textureIds[0] = instance->backgroundTextureId;
    OpImage *image = instance->backgroundImage;
    if (image != nullptr) {
        image = opConvertImage(image, OPIMAGE_YUVA, 0);
    }
    // The pointer is tested again because the first conversion may have failed. The colour is
    // written while the picture is in YUVA form, then the picture goes back to YUV420.
    if (image != nullptr) {
        gxSetImage(image, colour, 0);
        image = opConvertImage(image, OPIMAGE_YUV420, 0);
    }
    // A failed conversion has consumed the old picture: nothing points at it.
    instance->backgroundImage = image;
    // The texture entry holds the same picture as the instance, so it has to follow the new
    // pointer, also when that is null.
    for (HostNode *n = hlstFirst(&instance->textures); n != nullptr; n = hlstNext(n)) {
        Ks3dTexture *t = reinterpret_cast<Ks3dTexture *>(n);
        if (t->id == instance->backgroundTextureId) {
            ks3dSetOwnedTextureImage(t, image);
        }
    }
    if (image == nullptr) {
        KS3D_ERROR(kSource);
    }
    return 0;
}

extern "C" KS3D_API int ks3dSetBackgroundZPos(Ks3dInstance *instance, float z) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dModel *model = reinterpret_cast<Ks3dModel *>(hlstFirst(&instance->models));
    // Without a model this returns 0 and changes nothing, unlike the other calls here, which log
    // and return -1.
    if (model == nullptr) {
        return 0;
    }
    model->position[2] = z;
    instance->backgroundZ = z;
    instance->far = 1.0f - z;
    // These three calls receive only the instance and the model, so the new depth and far distance
    // must be stored before them: z = -20 has by now given far = 21.
    ks3dFitModelByScale(instance, model);
    ks3dSetCamera(instance);
    ks3dSetLightMatrices(instance);
    return 0;
}

extern "C" KS3D_API int ks3dGetBackgroundMaterialSpecularColor(Ks3dInstance *instance,
                                                               uint32_t *colour) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dModel *model = backgroundModel(instance, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    // On each failing path the caller's variable is left unwritten.
    if (colour == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    *colour = ks3dColourToWord(model->specular);
    return 0;
}

extern "C" KS3D_API int ks3dSetBackgroundMaterialSpecularColor(Ks3dInstance *instance,
                                                               uint32_t colour) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dModel *model = backgroundModel(instance, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    ks3dColourFromWord(colour, model->specular);
    return 0;
}

extern "C" KS3D_API int ks3dGetBackgroundMaterialShininess(Ks3dInstance *instance, int *shininess) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dModel *model = backgroundModel(instance, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    if (shininess == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    *shininess = ks3dTruncateToInt(model->shininess);
    return 0;
}

extern "C" KS3D_API int ks3dSetBackgroundMaterialShininess(Ks3dInstance *instance,
                                                           unsigned int shininess) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dModel *model = backgroundModel(instance, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    // Stored as a float, which holds whole numbers exactly up to 16777216; the getter cuts the
    // value back to an int.
    model->shininess = static_cast<float>(shininess);
    return 0;
}

extern "C" KS3D_API int ks3dGetBackgroundFullAmbientLight(Ks3dInstance *instance,
                                                          int *fullAmbient) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dModel *model = backgroundModel(instance, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    if (fullAmbient == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    *fullAmbient = model->fullAmbient;
    return 0;
}

extern "C" KS3D_API int ks3dSetBackgroundFullAmbientLight(Ks3dInstance *instance, int fullAmbient) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dModel *model = backgroundModel(instance, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    // Only the low byte is kept: 1 stays 1, and 256 is stored as 0.
    model->fullAmbient = static_cast<uint8_t>(fullAmbient & 0xFF);
    return 0;
}
