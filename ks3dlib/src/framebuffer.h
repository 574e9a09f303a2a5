// The shared offscreen framebuffers: the 4-sample render target, the
// single-sample resolve target and the shadow map.
#ifndef KS3D_FRAMEBUFFER_H
#define KS3D_FRAMEBUFFER_H

#include <GL/glew.h>

struct Ks3dFramebuffers {
    GLuint renderbuffers[2]; // colour, depth
    GLuint renderTarget;
    GLuint resolveFramebuffer;
    GLuint resolveTexture;
    GLuint shadowFramebuffer;
    GLuint shadowMap;
    bool haveRenderbuffers, haveRenderTarget, haveResolveFramebuffer, haveResolveTexture,
        haveShadowFramebuffer, haveShadowMap;
};

// Creates them at the shared output size; 0, or -1 after deleting what was
// made.
int ks3dCreateFramebuffers();
void ks3dDeleteFramebuffers();

#endif
