// Texture entries and the GPU texture stores they share.
#ifndef KS3D_TEXTURE_H
#define KS3D_TEXTURE_H

#include <cstdint>

#include <GL/glew.h>

#include "3dlib.h"

// One set of GL textures of a store. A store starts with one slot; it gets
// another only when a second entry sharing it is drawn in the same frame,
// so that entries sharing a store never overwrite each other's picture
// between two of their draws.
struct Ks3dTextureSlot {
    GLuint names[3];         // Y, U, V for type 1; one name otherwise
    uint64_t contentsSerial; // upload serial of the image it holds, 0 none
    int ownerId;             // texture id whose picture it holds, 0 none
    uint64_t lastFrame;      // frame that last drew from it
    bool oneColour;          // every texel of the picture it holds is the same
    uint32_t colourWord;     // that texel: the packed word, or Y << 24 | U << 16 | V << 8
};

struct Ks3dTextureStore {
    HostNode link;
    int type;
    int width, height;
    GLuint *names; // the first slot's names
    int nameCount;
    Ks3dTextureSlot *slots;
    int slotCount;
};

struct Ks3dTexture {
    HostNode link;
    int id;
    int type;
    int width, height;
    int alphaBlend;
    int hardAlpha;
    int useGlobalAlpha;
    float globalAlpha;
    Ks3dTextureStore *store;
    int slot;       // the store slot that holds (or held) its picture, -1 none
    OpImage *image; // borrowed unless imageOwned
    // Serial of the current image, new for every ks3dUpdateTexture; 0 before
    // the first.
    uint64_t serial;
    // The image may be read: set by ks3dUpdateTexture, cleared when the next
    // frame ends (borrowed images only).
    bool imageReadable;
    bool imageOwned; // the instance's own background image
    bool usedThisFrame;
};

// How mipmap levels are made: by the driver (glGenerateMipmap) or by a 2 x 2
// box filter on the CPU, uploaded level by level.
enum class Ks3dMipmapMode { Gpu, Cpu };
extern Ks3dMipmapMode g_ks3dMipmapMode;

// Number of image uploads into stores so far (for tests and measurements).
extern uint64_t g_ks3dUploadCount;

// Levels of a w x h texture: floor(log2(max(w, h))) + 1.
int ks3dLevelCount(int width, int height);

Ks3dTexture *ks3dFindTexture(Ks3dInstance *instance, int id, int line, const char *source);
#define KS3D_FIND_TEXTURE(instance, id, source) ks3dFindTexture(instance, id, __LINE__, source)

// Makes the store hold the entry's current image. Uploads only when the
// store does not hold it already; an entry without a readable image is
// logged and the store keeps what it holds. 0, or -1.
int ks3dUploadTexture(Ks3dInstance *instance, Ks3dTexture *texture);

// Whether every texel of the picture the entry's store slot holds is the
// same (after ks3dUploadTexture): every filter and every tap of it reads
// that one colour, which goes to `word` when given (the packed word, or
// Y << 24 | U << 16 | V << 8 of a planar picture).
bool ks3dTextureOneColour(const Ks3dTexture *texture, uint32_t *word = nullptr);

// The GL names to draw the entry from.
const GLuint *ks3dTextureNames(const Ks3dTexture *texture);

// Starts a frame: slots drawn from from now on belong to this frame.
void ks3dTexturesFrameBegin();

// Gives the entry an image the instance owns (the background picture).
void ks3dSetOwnedTextureImage(Ks3dTexture *texture, OpImage *image);

// Ends a frame: no borrowed image is read again until the next update.
void ks3dTexturesFrameDone(Ks3dInstance *instance);

void ks3dReleaseAllTextures(Ks3dInstance *instance);

#endif
