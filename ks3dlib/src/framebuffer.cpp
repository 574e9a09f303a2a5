// Offscreen framebuffers shared by all instances.
#include "framebuffer.h"

#include <new>
#include <tuple>
#include <utility>

#include "3dlib.h"

namespace {

constexpr const char *kSource = "src\\framebuffer";

// Tests whichever framebuffer is bound to target at the moment, so its attachments must be in
// place before the call.
bool complete(GLenum target) {
    return glCheckFramebufferStatus(target) == GL_FRAMEBUFFER_COMPLETE;
}

// A single-sample framebuffer with one colour texture, and where their names
// and whether they were made go.
struct ColourTarget {
    // These point into the shared Ks3dFramebuffers record, so a copied description still marks and
    // clears the same names and flags.
    GLuint *framebuffer;
    bool *haveFramebuffer;
    GLuint *texture;
    bool *haveTexture;
    GLint internalFormat;
    GLenum format, type;
    GLint filter;
};

// Makes the target at w x h; 0, or -1 (logged) with what was made marked for
// ks3dDeleteFramebuffers.
int makeColourTarget(const ColourTarget &t, int w, int h) {
    glGenFramebuffers(1, t.framebuffer);
    if (glGetError() != GL_NO_ERROR) {
        KS3D_ERROR(kSource);
        return -1;
    }
    *t.haveFramebuffer = true;
    // The attachment further down goes to whatever framebuffer is bound, so this one has to be
    // bound first. It and the texture are still bound on return.
    glBindFramebuffer(GL_FRAMEBUFFER, *t.framebuffer);
    glGenTextures(1, t.texture);
    if (glGetError() != GL_NO_ERROR) {
        KS3D_ERROR(kSource);
        return -1;
    }
    *t.haveTexture = true;
    glBindTexture(GL_TEXTURE_2D, *t.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, t.internalFormat, w, h, 0, t.format, t.type, nullptr);
    // Only level 0 is allocated. GL's default minifying filter expects mipmaps, and without a
    // plain filter here the texture would count as incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t.filter);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *t.texture, 0);
    if (!complete(GL_FRAMEBUFFER)) {
        KS3D_WARNING(kSource);
        return -1;
    }
    return 0;
}

// The target of the picture resolved as half-precision RGBA, and of its
// YUVA words.
ColourTarget resolveTarget(Ks3dFramebuffers *fb) {
    return {&fb->resolveFramebuffer,
            &fb->haveResolveFramebuffer,
            &fb->resolveTexture,
            &fb->haveResolveTexture,
            GL_RGBA16F,
            GL_RGBA,
            GL_HALF_FLOAT,
            GL_LINEAR};
}

// GL demands an _INTEGER pixel format for an integer texture even when no pixels are passed, and
// integer texels cannot be blended, so this target takes GL_NEAREST where the half-precision one
// takes GL_LINEAR.
ColourTarget wordTarget(Ks3dFramebuffers *fb) {
    return {&fb->wordFramebuffer,
            &fb->haveWordFramebuffer,
            &fb->wordTexture,
            &fb->haveWordTexture,
            GL_R32UI,
            GL_RED_INTEGER,
            GL_UNSIGNED_INT,
            GL_NEAREST};
}

// Deletes what was made of the target (texture, then framebuffer).
void deleteColourTarget(const ColourTarget &t) {
    // Only what is marked as made is deleted, so a target that failed halfway is handled too, and
    // clearing the flags makes a second call do nothing.
    if (*t.haveTexture) {
        glDeleteTextures(1, t.texture);
        *t.haveTexture = false;
    }
    if (*t.haveFramebuffer) {
        glDeleteFramebuffers(1, t.framebuffer);
        *t.haveFramebuffer = false;
    }
}

// Releases whatever exists of the probe, both after a failed ks3dMakeProbe and at the final
// teardown. The framebuffer goes first, so the renderbuffers are no longer attached to it when
// they are deleted.
void deleteProbe(Ks3dFramebuffers *fb) {
    if (fb->haveProbeFramebuffer) {
        glDeleteFramebuffers(1, &fb->probeFramebuffer);
        fb->haveProbeFramebuffer = false;
    }
    for (auto [name, have] : {std::pair{&fb->probeDepthBuffer, &fb->haveProbeDepthBuffer},
                              std::pair{&fb->probeColourBuffer, &fb->haveProbeColourBuffer}}) {
        if (*have) {
            glDeleteRenderbuffers(1, name);
            *have = false;
        }
    }
}

} // namespace

// Can be called from any stage of ks3dCreateFramebuffers, since each object has its own flag and
// is skipped when it was never made. The GL context that owns the objects must be current.
void ks3dDeleteFramebuffers() {
    Ks3dFramebuffers *fb = g_ks3dShared.framebuffers;
    if (fb == nullptr) {
        return;
    }
    if (fb->haveShadowMap) {
        glDeleteTextures(1, &fb->shadowMap);
        fb->haveShadowMap = false;
    }
    if (fb->haveShadowFramebuffer) {
        glDeleteFramebuffers(1, &fb->shadowFramebuffer);
        fb->haveShadowFramebuffer = false;
    }
    deleteProbe(fb);
    deleteColourTarget(resolveTarget(fb));
    deleteColourTarget(wordTarget(fb));
    if (fb->haveRenderTarget) {
        glDeleteFramebuffers(1, &fb->renderTarget);
        fb->haveRenderTarget = false;
    }
    if (fb->haveDepthBuffer) {
        glDeleteRenderbuffers(1, &fb->depthBuffer);
        fb->haveDepthBuffer = false;
    }
    if (fb->haveColourSamples) {
        glDeleteTextures(1, &fb->colourSamples);
        fb->haveColourSamples = false;
    }
    delete fb;
    // Clearing the shared pointer lets a repeated call stop at the null check instead of reading
    // the freed record.
    g_ks3dShared.framebuffers = nullptr;
}

int ks3dCreateFramebuffers() {
    // The empty braces set every flag to false, which is what lets the cleanup tell made objects
    // from unmade ones.
    Ks3dFramebuffers *fb = new (std::nothrow) Ks3dFramebuffers{};
    if (fb == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    // Published before any GL object exists, because ks3dDeleteFramebuffers finds the record
    // through this pointer and each failure path below relies on it.
    g_ks3dShared.framebuffers = fb;
    const int w = g_ks3dShared.width;
    const int h = g_ks3dShared.height;
    const int samples = g_ks3dShared.samples;
    // GL keeps an error until it is read. Errors left by earlier calls are dropped here, or the
    // first check below would take them for its own.
    while (glGetError() != GL_NO_ERROR) {
    }

    glGenTextures(1, &fb->colourSamples);
    if (glGetError() != GL_NO_ERROR) {
        KS3D_ERROR(kSource);
        ks3dDeleteFramebuffers();
        return -1;
    }
    fb->haveColourSamples = true;
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, fb->colourSamples);
    // The final GL_TRUE asks for fixed sample locations. GL requires them when a framebuffer mixes
    // a multisample texture with a renderbuffer, as this one does; otherwise it is incomplete.
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA16F, w, h, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    glGenRenderbuffers(1, &fb->depthBuffer);
    // Also catches an error raised by the multisample storage call above, such as an unsupported
    // sample count.
    if (glGetError() != GL_NO_ERROR) {
        KS3D_ERROR(kSource);
        ks3dDeleteFramebuffers();
        return -1;
    }
    fb->haveDepthBuffer = true;
    glBindRenderbuffer(GL_RENDERBUFFER, fb->depthBuffer);
    // The sample count has to equal that of the colour texture, or the render target is
    // incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);

    glGenFramebuffers(1, &fb->renderTarget);
    if (glGetError() != GL_NO_ERROR) {
        KS3D_ERROR(kSource);
        ks3dDeleteFramebuffers();
        return -1;
    }
    fb->haveRenderTarget = true;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb->renderTarget);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE,
                           fb->colourSamples, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              fb->depthBuffer);
    // ks3dFaultHit can send even a complete framebuffer down this failure path, which then undoes
    // everything made so far.
    if (!complete(GL_DRAW_FRAMEBUFFER) || ks3dFaultHit(Ks3dFault::Framebuffers)) {
        KS3D_WARNING(kSource);
        ks3dDeleteFramebuffers();
        return -1;
    }

    // The resolved picture as YUVA words; the half-precision target is made
    // when it is first read (ks3dMakeResolveTarget).
    if (makeColourTarget(wordTarget(fb), w, h) != 0) {
        ks3dDeleteFramebuffers();
        return -1;
    }

    glGenFramebuffers(1, &fb->shadowFramebuffer);
    if (glGetError() != GL_NO_ERROR) {
        KS3D_ERROR(kSource);
        ks3dDeleteFramebuffers();
        return -1;
    }
    fb->haveShadowFramebuffer = true;
    glBindFramebuffer(GL_FRAMEBUFFER, fb->shadowFramebuffer);
    glGenTextures(1, &fb->shadowMap);
    if (glGetError() != GL_NO_ERROR) {
        KS3D_ERROR(kSource);
        ks3dDeleteFramebuffers();
        return -1;
    }
    fb->haveShadowMap = true;
    glBindTexture(GL_TEXTURE_2D, fb->shadowMap);
    // The shadow map has the size of the output picture, and passing no pixels only reserves its
    // storage.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A lookup beyond the map's border reads the edge depth instead of wrapping round to the
    // opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With comparison on, a lookup through a shadow sampler yields the outcome of "reference depth
    // <= stored depth" rather than the depth itself.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, fb->shadowMap, 0);
    // There is no colour attachment. GL versions that check the draw and read buffers would call
    // the framebuffer incomplete if either still named one. The setting belongs to this
    // framebuffer, so it must be bound here.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    if (!complete(GL_FRAMEBUFFER)) {
        KS3D_WARNING(kSource);
        ks3dDeleteFramebuffers();
        return -1;
    }
    return 0;
}

// Needs the record from ks3dCreateFramebuffers, which it uses at once.
int ks3dMakeResolveTarget() {
    Ks3dFramebuffers *fb = g_ks3dShared.framebuffers;
    // The texture is made after the framebuffer and a failed attempt removes both, so this one
    // flag stands for the whole target.
    if (fb->haveResolveTexture) {
        return 0;
    }
    const ColourTarget target = resolveTarget(fb);
    if (makeColourTarget(target, g_ks3dShared.width, g_ks3dShared.height) == 0) {
        return 0;
    }
    // Without this, a texture left from an incomplete target would make the next call report
    // success.
    deleteColourTarget(target);
    return -1;
}

// Needs the record from ks3dCreateFramebuffers. The framebuffer is made last and deleted on
// failure, so its flag alone tells that the probe is ready.
int ks3dMakeProbe() {
    Ks3dFramebuffers *fb = g_ks3dShared.framebuffers;
    if (fb->haveProbeFramebuffer) {
        return 0;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    bool made = true;
    for (auto [name, have, format] :
         {std::tuple{&fb->probeColourBuffer, &fb->haveProbeColourBuffer, GL_RGBA16F},
          std::tuple{&fb->probeDepthBuffer, &fb->haveProbeDepthBuffer, GL_DEPTH_COMPONENT24}}) {
        glGenRenderbuffers(1, name);
        // A failure here leaves the loop with made false, which skips the framebuffer and leads to
        // the cleanup at the end. For the depth buffer, the check also sees an error from the
        // colour buffer's storage call.
        made = glGetError() == GL_NO_ERROR;
        if (!made) {
            break;
        }
        *have = true;
        glBindRenderbuffer(GL_RENDERBUFFER, *name);
        glRenderbufferStorage(GL_RENDERBUFFER, format, 1, 1);
    }
    if (made) {
        glGenFramebuffers(1, &fb->probeFramebuffer);
        made = glGetError() == GL_NO_ERROR;
    }
    if (made) {
        fb->haveProbeFramebuffer = true;
        glBindFramebuffer(GL_FRAMEBUFFER, fb->probeFramebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  fb->probeColourBuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  fb->probeDepthBuffer);
        if (complete(GL_FRAMEBUFFER)) {
            return 0;
        }
    }
    // Reached when a name could not be made or the framebuffer is incomplete. deleteProbe clears
    // the flags, so a later call starts afresh.
    KS3D_WARNING(kSource);
    deleteProbe(fb);
    return -1;
}
