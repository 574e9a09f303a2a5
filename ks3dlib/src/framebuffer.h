// The shared offscreen framebuffers: the 4-sample render target (its colour
// a multisample texture, which the read-back pass reads sample by sample),
// the single-sample targets the picture is resolved into (packed YUVA words,
// or half-precision RGBA, made on first use) and the shadow map.
#ifndef KS3D_FRAMEBUFFER_H
#define KS3D_FRAMEBUFFER_H

#include <GL/glew.h>

struct Ks3dFramebuffers {
    GLuint colourSamples; // the render target's colour: a multisample texture
    GLuint depthBuffer;
    GLuint renderTarget;
    GLuint resolveFramebuffer;
    GLuint resolveTexture;
    GLuint wordFramebuffer; // the picture as packed YUVA words, one per pixel
    GLuint wordTexture;
    GLuint shadowFramebuffer;
    GLuint shadowMap;
    GLuint probeFramebuffer; // one pixel of colour and depth, read back
    GLuint probeColourBuffer;
    GLuint probeDepthBuffer;
    bool haveColourSamples, haveDepthBuffer, haveRenderTarget, haveResolveFramebuffer,
        haveResolveTexture, haveWordFramebuffer, haveWordTexture, haveShadowFramebuffer,
        haveShadowMap, haveProbeFramebuffer, haveProbeColourBuffer, haveProbeDepthBuffer;
};

// Creates them at the shared output size; 0, or -1 after deleting what was
// made.
int ks3dCreateFramebuffers();
void ks3dDeleteFramebuffers();

// Makes the half-precision resolve target, which only the read-back through
// a blit uses, unless it was made before; 0, or -1 (logged) with nothing of
// it left.
int ks3dMakeResolveTarget();

// Makes the one-pixel target of half-precision RGBA and 24-bit depth that
// a draw is read back from, unless it was made before; 0, or -1 (logged)
// with nothing of it left.
int ks3dMakeProbe();

#endif
