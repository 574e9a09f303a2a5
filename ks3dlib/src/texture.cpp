// Textures: entries with their kind, size and alpha behaviour, pooled GPU
// stores, and the upload of the current image.
#include "texture.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "model.h"

// Keeps an instance's textures as entries that share GPU stores of equal type and size, and moves
// pictures from main memory into those stores. Adding an entry finds or makes a store; updating it
// just notes the image and a fresh serial; ks3dUploadTexture later picks a slot of the store and
// copies the pixels. A slot records its owner's id, the serial of its contents and the frame it
// was last used in, and comparing these with the entry decides whether an upload can be skipped or
// a slot reused. ks3dTexturesFrameBegin comes before a frame's uploads and ks3dTexturesFrameDone
// after them, since the latter drops borrowed images. The serial and frame counters are shared by
// all instances.
Ks3dMipmapMode g_ks3dMipmapMode = Ks3dMipmapMode::Cpu;
uint64_t g_ks3dUploadCount = 0;

namespace {

constexpr const char *kSource = "src\\texture";

// Starts at 1 so that serial 0 is never handed out and can mean "no picture" in an entry or a
// slot.
uint64_t g_nextSerial = 1;
// Starts at 1 so that a zeroed slot's lastFrame of 0 does not look like use in the current frame.
uint64_t g_frame = 1;

// The GL texture unit of each plane: Y 0, U 1, V 2.
void planeSize(const Ks3dTextureStore *store, int plane, int *w, int *h) {
    // The chroma planes halve each side, rounding down: a 641 x 361 picture has 320 x 180 U and V
    // planes.
    if (store->type == 1 && plane > 0) {
        *w = store->width / 2;
        *h = store->height / 2;
    } else {
        *w = store->width;
        *h = store->height;
    }
}

// Generates and allocates one slot's GL textures; false (nothing left
// behind) when GL reports an error.
bool makeSlotNames(const Ks3dTextureStore *store, GLuint names[3]) {
    // Drains errors left by earlier GL calls, so that the check after glGenTextures does not blame
    // it for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(store->nameCount, names);
    // A hit from ks3dFaultHit takes the same path as a GL error, after the names may really have
    // been generated, so they are deleted here. GL ignores zero names in that call.
    if (glGetError() != GL_NO_ERROR || ks3dFaultHit(Ks3dFault::TextureNames)) {
        glDeleteTextures(store->nameCount, names);
        return false;
    }
    for (int plane = 0; plane < store->nameCount; ++plane) {
        int w = 0;
        int h = 0;
        planeSize(store, plane, &w, &h);
        const int levels = ks3dLevelCount(w, h);
        // Plane k is bound on unit k here and in uploadPlane, so both disturb the bindings of
        // units 0 to 2 for a planar store.
        glActiveTexture(GL_TEXTURE0 + plane);
        glBindTexture(GL_TEXTURE_2D, names[plane]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
        // The storage is immutable: size, format and level count are fixed from here on, which is
        // why the uploads replace texels with glTexSubImage2D and why a different size needs
        // another store.
        glTexStorage2D(GL_TEXTURE_2D, levels, store->type == 1 ? GL_R8 : GL_RGBA8, w, h);
        // The draws read through sampler objects (render.cpp); the
        // texture's own state is the same trilinear filter.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glActiveTexture(GL_TEXTURE0);
    return true;
}

// Unlinks the store and frees its GL names, slots and record. Entries pointing to it are not
// touched, so the caller must have none left or must delete them without following their store
// pointer.
void deleteStore(Ks3dInstance *instance, Ks3dTextureStore *store) {
    hlstRemove(&instance->textureStores, &store->link);
    for (int k = 0; k < store->slotCount; ++k) {
        glDeleteTextures(store->nameCount, store->slots[k].names);
    }
    delete[] store->slots;
    delete store;
}

// 2 x 2 box filter of one level into the next (rounded mean per channel);
// a side of 1 is averaged along the other side only.
template <int C>
void boxFilter(const uint8_t *src, std::size_t stride, int sw, int sh, uint8_t *dst, int dw,
               int dh) {
    for (int y = 0; y < dh; ++y) {
        // With a single source row both pointers name it, so each texel counts twice and the mean
        // is unchanged: 10 and 20 side by side give (10 + 20 + 10 + 20 + 2) >> 2 = 15. An odd side
        // loses its last row or column: from 5 columns, dw is 2 and columns 0 to 3 are read.
        const uint8_t *r0 = src + static_cast<std::size_t>(sh > 1 ? 2 * y : 0) * stride;
        const uint8_t *r1 = sh > 1 ? r0 + stride : r0;
        uint8_t *out = dst + static_cast<std::size_t>(y) * dw * C;
        if (sw > 1) {
            for (int x = 0; x < dw; ++x) {
                for (int c = 0; c < C; ++c) {
                    const int p = 2 * x * C + c;
                    out[x * C + c] =
                        static_cast<uint8_t>((r0[p] + r0[p + C] + r1[p] + r1[p + C] + 2) >> 2);
                }
            }
        } else {
            // A source one texel wide has no right neighbour to read, so just the two rows are
            // averaged, with 1 added to round halves up.
            for (int c = 0; c < C; ++c) {
                out[c] = static_cast<uint8_t>((r0[c] + r1[c] + 1) >> 1);
            }
        }
    }
}

// Uploads one plane (level 0 from the image, then the mipmap levels).
// stride is the distance of the image's rows in bytes.
void uploadPlane(GLuint name, int unit, int w, int h, GLenum format, int channels,
                 const uint8_t *pixels, std::size_t stride) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in texels, not bytes: rows of 2688 bytes with 4 channels give 672.
    // The alignment of 1 keeps GL from padding rows whose byte count is not a multiple of 4.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / channels));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, pixels);
    // Back to tight rows before the smaller levels go up, since those are built without padding.
    // Left set, the row length would make GL step too far between their rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // GL derives the smaller levels from level 0, which therefore has to be uploaded first.
    if (g_ks3dMipmapMode == Ks3dMipmapMode::Gpu) {
        glGenerateMipmap(GL_TEXTURE_2D);
        return;
    }
    // Two buffers take turns: level 1 is written to levels[1], level 2 to levels[0] while reading
    // levels[1], and so on. The resize below thus never touches the buffer that src points into.
    // Being thread_local, they keep their memory between uploads.
    thread_local std::vector<uint8_t> levels[2];
    const int count = ks3dLevelCount(w, h);
    const uint8_t *src = pixels;
    std::size_t srcStride = stride;
    int sw = w;
    int sh = h;
    for (int level = 1; level < count; ++level) {
        // Halving rounds down and stops at 1, matching the level sizes GL gave the storage: 5 x 2
        // goes to 2 x 1, then 1 x 1.
        const int dw = sw > 1 ? sw / 2 : 1;
        const int dh = sh > 1 ? sh / 2 : 1;
        std::vector<uint8_t> &dst = levels[level & 1];
        dst.resize(static_cast<std::size_t>(dw) * dh * channels);
        if (channels == 1) {
            boxFilter<1>(src, srcStride, sw, sh, dst.data(), dw, dh);
        } else {
            boxFilter<4>(src, srcStride, sw, sh, dst.data(), dw, dh);
        }
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, dw, dh, format, GL_UNSIGNED_BYTE, dst.data());
        src = dst.data();
        srcStride = static_cast<std::size_t>(dw) * channels;
        sw = dw;
        sh = dh;
    }
}

// Whether every texel of the w x h plane of `texelBytes` bytes a texel,
// `stride` bytes a row, is the same. Stops at the first that differs, which
// in a picture that is not one colour lies near its start.
bool uniformPlane(const unsigned char *pixels, int w, int h, std::size_t stride,
                  std::size_t texelBytes) {
    // Counts the picture's own bytes, so padding at the end of a row is never compared.
    const std::size_t row = static_cast<std::size_t>(w) * texelBytes;
    // The first row is one texel repeated when it equals itself one texel on.
    if (w > 1 && std::memcmp(pixels, pixels + texelBytes, row - texelBytes) != 0) {
        return false;
    }
    for (int y = 1; y < h; ++y) {
        // The first row is known to be one texel repeated, so a row equal to it is of that colour
        // too.
        if (std::memcmp(pixels, pixels + static_cast<std::size_t>(y) * stride, row) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

// Number of mipmap levels down to 1 x 1, set by the longer side: 640 x 360 gives floor(9.32) + 1 =
// 10. makeSlotNames and uploadPlane both size their work by it, so the levels filled are the
// levels allocated.
int ks3dLevelCount(int width, int height) {
    const int m = width > height ? width : height;
    // The logarithm has no use for sizes below 1; one level is reported instead.
    if (m < 1) {
        return 1;
    }
    return static_cast<int>(std::floor(std::log(static_cast<double>(m)) / std::log(2.0))) + 1;
}

// Walks the instance's list for the id; an unknown id is logged with the line and source passed
// in, so the log points at the caller. The node is cast straight to the entry, which requires the
// link to stay the first member of Ks3dTexture.
Ks3dTexture *ks3dFindTexture(Ks3dInstance *instance, int id, int line, const char *source) {
    for (HostNode *n = hlstFirst(&instance->textures); n != nullptr; n = hlstNext(n)) {
        Ks3dTexture *t = reinterpret_cast<Ks3dTexture *>(n);
        if (t->id == id) {
            return t;
        }
    }
    ks3dLog(LOG_LEVEL_ERROR, line, source);
    return nullptr;
}

// Makes an entry and returns its id, or 0 on failure. The entry joins the list as the last step,
// so each failure path can simply delete what was built so far. No pixels are needed yet: the slot
// stays -1 until the first upload.
extern "C" KS3D_API int ks3dAddTexture(Ks3dInstance *instance, int width, int height, int type,
                                       unsigned int flags) {
    if (!KS3D_CHECK(instance, kSource)) {
        return 0;
    }
    // Sizes are cut to 16 bits before anything uses them: 65537 becomes 1, and 40000 becomes
    // -25536, which the size check further down rejects.
    width = static_cast<int16_t>(width);
    height = static_cast<int16_t>(height);
    // Planar 4:2:0 pictures carry no alpha plane, so blending by alpha is refused for them.
    if (type == 1 && (flags & 1u) != 0) {
        KS3D_ERROR(kSource);
        return 0;
    }
    Ks3dTexture *entry = new (std::nothrow) Ks3dTexture{};
    if (entry == nullptr) {
        KS3D_ERROR(kSource);
        return 0;
    }
    // The counter moves on even if a later check fails, so ids may have gaps but are not handed
    // out twice by this step.
    entry->id = instance->nextTextureId++;
    entry->width = width;
    entry->height = height;
    entry->type = type;
    entry->alphaBlend = (flags & 1u) != 0;
    // Flag 2 is accepted just together with flag 1: flags 3 pass, flags 2 alone fail.
    if ((flags & 2u) != 0 && (flags & 1u) == 0) {
        KS3D_ERROR(kSource);
        delete entry;
        return 0;
    }
    entry->hardAlpha = (flags & 2u) != 0;
    entry->useGlobalAlpha = (flags & 4u) != 0;
    entry->globalAlpha = 1.0f;
    entry->slot = -1;
    // Sizes that cannot hold an image have no storage to allocate.
    if (width < 1 || height < 1 || (type == 1 && (width < 2 || height < 2))) {
        KS3D_ERROR(kSource);
        delete entry;
        return 0;
    }

    // Entries of the same type and size share one store. A second entry allocates nothing here;
    // chooseSlot adds a slot later if both need their pictures at once.
    for (HostNode *n = hlstFirst(&instance->textureStores); n != nullptr; n = hlstNext(n)) {
        Ks3dTextureStore *s = reinterpret_cast<Ks3dTextureStore *>(n);
        if (s->type == type && s->width == width && s->height == height) {
            entry->store = s;
            hlstAddTail(&instance->textures, &entry->link);
            return entry->id;
        }
    }

    Ks3dTextureStore *store = new (std::nothrow) Ks3dTextureStore{};
    if (store == nullptr) {
        KS3D_ERROR(kSource);
        delete entry;
        return 0;
    }
    store->type = type;
    store->width = width;
    store->height = height;
    store->nameCount = type == 1 ? 3 : 1;
    store->slots = new (std::nothrow) Ks3dTextureSlot[1]{};
    if (store->slots == nullptr) {
        KS3D_ERROR(kSource);
        delete store;
        delete entry;
        return 0;
    }
    // The store is not linked into the instance yet, so it is taken apart by hand here instead of
    // through deleteStore, which would unlink it.
    if (!makeSlotNames(store, store->slots[0].names)) {
        KS3D_ERROR(kSource);
        delete[] store->slots;
        delete store;
        delete entry;
        return 0;
    }
    store->slotCount = 1;
    // An alias into the slot array, not a copy; chooseSlot must redirect it whenever it replaces
    // the array.
    store->names = store->slots[0].names;
    hlstAddTail(&instance->textureStores, &store->link);
    entry->store = store;
    hlstAddTail(&instance->textures, &entry->link);
    return entry->id;
}

extern "C" KS3D_API int ks3dRemoveTexture(Ks3dInstance *instance, int textureId) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dTexture *entry = KS3D_FIND_TEXTURE(instance, textureId, kSource);
    if (entry == nullptr) {
        return -1;
    }
    Ks3dTextureStore *store = entry->store;
    hlstRemove(&instance->textures, &entry->link);
    // The slot is given up only if this entry still owns it, since another entry may have
    // overwritten it since. Owner 0 and serial 0 leave it free for the store's other entries.
    if (store != nullptr && entry->slot >= 0 && store->slots[entry->slot].ownerId == entry->id) {
        store->slots[entry->slot].ownerId = 0;
        store->slots[entry->slot].contentsSerial = 0;
    }
    delete entry;
    if (store == nullptr) {
        return 0;
    }
    // The removed entry is already off the list, so a match means another entry still needs the
    // store. Without a match this was its last user and the store goes too.
    for (HostNode *n = hlstFirst(&instance->textures); n != nullptr; n = hlstNext(n)) {
        if (reinterpret_cast<Ks3dTexture *>(n)->store == store) {
            return 0;
        }
    }
    deleteStore(instance, store);
    return 0;
}

// Checks the image against the entry and keeps the pointer; no pixels are copied here. The caller
// must leave the image alive and unchanged until ks3dUploadTexture has read it or
// ks3dTexturesFrameDone has dropped it.
extern "C" KS3D_API int ks3dUpdateTexture(Ks3dInstance *instance, int textureId, OpImage *image) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dTexture *entry = KS3D_FIND_TEXTURE(instance, textureId, kSource);
    if (entry == nullptr) {
        return -1;
    }
    if (image == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    if (image->width != entry->width || image->height != entry->height) {
        KS3D_ERROR(kSource);
        return -1;
    }
    if ((entry->type == 1 && image->format != OPIMAGE_YUV420) ||
        (entry->type == 2 && image->format != OPIMAGE_YUVA)) {
        KS3D_ERROR(kSource);
        return -1;
    }
    // Other kinds are drawn like packed images: they must carry packed pixels.
    if (entry->type != 1 && image->format != OPIMAGE_YUVA) {
        KS3D_ERROR(kSource);
        return -1;
    }
    if (image->planes[0] == nullptr ||
        (entry->type == 1 && (image->planes[1] == nullptr || image->planes[2] == nullptr))) {
        KS3D_ERROR(kSource);
        return -1;
    }
    entry->image = image;
    entry->imageOwned = false;
    entry->imageReadable = true;
    // A new serial marks the slot's contents as outdated, even when the same image is passed again
    // with changed pixels.
    entry->serial = g_nextSerial++;
    return 0;
}

// Like ks3dUpdateTexture but without its checks, and for an image that ks3dTexturesFrameDone
// leaves in place, so it can be uploaded in later frames too. A null image makes the entry
// unreadable and still outdates what its slot holds.
void ks3dSetOwnedTextureImage(Ks3dTexture *texture, OpImage *image) {
    texture->image = image;
    texture->imageOwned = true;
    texture->imageReadable = image != nullptr;
    texture->serial = g_nextSerial++;
}

extern "C" KS3D_API int ks3dSetTextureGlobalAlpha(Ks3dInstance *instance, int textureId,
                                                  float alpha) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dTexture *entry = KS3D_FIND_TEXTURE(instance, textureId, kSource);
    if (entry == nullptr) {
        return -1;
    }
    // The serial stays as it is, so a change of alpha causes no new upload.
    entry->globalAlpha = alpha;
    return 0;
}

extern "C" KS3D_API int ks3dGetTextureGlobalAlpha(Ks3dInstance *instance, int textureId,
                                                  float *alpha) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    Ks3dTexture *entry = KS3D_FIND_TEXTURE(instance, textureId, kSource);
    if (entry == nullptr) {
        return -1;
    }
    if (alpha == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    *alpha = entry->globalAlpha;
    return 0;
}

extern "C" KS3D_API int ks3dSet3DModelTexture(Ks3dInstance *instance, uint32_t modelId,
                                              int subModel, int textureId, int group) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    if (KS3D_FIND_TEXTURE(instance, textureId, kSource) == nullptr) {
        return -1;
    }
    Ks3dModel *model = KS3D_FIND_MODEL(instance, modelId, kSource);
    if (model == nullptr) {
        return -1;
    }
    Ks3dSubModel *sub = ks3dFindSubModel(model, subModel);
    if (sub == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    // Groups count from 1: with groupCount 3, groups 1 to 3 pass and land in textureIds[0] to [2].
    // Testing for less than 1 first keeps a negative group from turning into a large unsigned
    // number.
    if (group < 1 || static_cast<uint32_t>(group) > sub->groupCount) {
        KS3D_ERROR(kSource);
        return -1;
    }
    sub->textureIds[group - 1] = textureId;
    return 0;
}

// The GL names of the slot holding the entry's picture, or those of slot 0 before its first
// upload. The entry must have a store, and the pointer goes stale when chooseSlot grows the slot
// array.
const GLuint *ks3dTextureNames(const Ks3dTexture *entry) {
    const int slot = entry->slot >= 0 && entry->slot < entry->store->slotCount ? entry->slot : 0;
    return entry->store->slots[slot].names;
}

// Moving the counter on opens the slots used in the previous frame to other entries again, as far
// as chooseSlot finds no live picture in them.
void ks3dTexturesFrameBegin() {
    ++g_frame;
}

namespace {

// Whether a slot holds the current picture of a live entry other than self.
bool holdsAnotherLivePicture(Ks3dInstance *instance, const Ks3dTextureSlot &slot, int self) {
    // Compares the slot's serial with its owner's present one. If the owner has since been given a
    // newer picture, or is no longer in the list, the contents are stale and may be overwritten.
    if (slot.ownerId == 0 || slot.ownerId == self || slot.contentsSerial == 0) {
        return false;
    }
    for (HostNode *n = hlstFirst(&instance->textures); n != nullptr; n = hlstNext(n)) {
        const Ks3dTexture *t = reinterpret_cast<const Ks3dTexture *>(n);
        if (t->id == slot.ownerId) {
            return t->serial == slot.contentsSerial;
        }
    }
    return false;
}

// The slot to upload the entry's picture into: its own unless another entry
// drew from it in this frame, else one that holds no other live picture,
// else a new one. Falls back to overwriting its own slot when a new one
// cannot be made.
int chooseSlot(Ks3dInstance *instance, Ks3dTextureStore *store, const Ks3dTexture *entry) {
    // -1 for an entry that has not been uploaded yet.
    const int own = entry->slot >= 0 && entry->slot < store->slotCount ? entry->slot : -1;
    // A slot used in this frame is closed to other entries, so that one entry's upload does not
    // replace texels another has been counting on within the same frame.
    auto usable = [&](int k) {
        const Ks3dTextureSlot &s = store->slots[k];
        return s.lastFrame != g_frame || s.ownerId == entry->id || s.ownerId == 0;
    };
    if (own >= 0 && usable(own) &&
        !holdsAnotherLivePicture(instance, store->slots[own], entry->id)) {
        return own;
    }
    for (int k = 0; k < store->slotCount; ++k) {
        if (usable(k) && !holdsAnotherLivePicture(instance, store->slots[k], entry->id)) {
            return k;
        }
    }
    // The new array is completed before the old one is given up, so a failed allocation or failed
    // GL names leave the store as it was.
    Ks3dTextureSlot *grown = new (std::nothrow) Ks3dTextureSlot[store->slotCount + 1]{};
    if (grown != nullptr && makeSlotNames(store, grown[store->slotCount].names)) {
        for (int k = 0; k < store->slotCount; ++k) {
            grown[k] = store->slots[k];
        }
        // References and name pointers into the old array are invalid from here on, so callers
        // must fetch theirs after chooseSlot returns.
        delete[] store->slots;
        store->slots = grown;
        store->names = grown[0].names;
        // Returns the old count, which is the new slot's index, and then raises it: with 2 slots
        // it returns 2 and leaves slotCount at 3.
        return store->slotCount++;
    }
    delete[] grown;
    // An entry without a slot takes slot 0. Its former owner then fails the ownerId test in
    // ks3dUploadTexture and has to upload again.
    return own >= 0 ? own : 0;
}

} // namespace

// Makes sure a slot holds the entry's current picture; 0 when it does, -1 (logged) when there is
// no store or no readable image. A picture already on the GPU needs no image, so an entry can be
// drawn frame after frame from one update.
int ks3dUploadTexture(Ks3dInstance *instance, Ks3dTexture *entry) {
    Ks3dTextureStore *store = entry->store;
    if (store == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    entry->usedThisFrame = true;
    if (entry->slot >= 0 && entry->slot < store->slotCount) {
        Ks3dTextureSlot &held = store->slots[entry->slot];
        // Both owner and serial have to match: the owner changes when another entry takes the
        // slot, the serial when this entry gets a new picture. Serial 0 is excluded because an
        // entry never given a picture would otherwise match an empty slot.
        if (entry->serial != 0 && held.ownerId == entry->id &&
            held.contentsSerial == entry->serial) {
            held.lastFrame = g_frame;
            return 0; // the slot already holds this picture
        }
    }
    // Reached when the picture is not in a slot. A borrowed image that was not uploaded before its
    // frame ended is gone by now, and the entry needs another ks3dUpdateTexture.
    if (entry->image == nullptr || !entry->imageReadable) {
        KS3D_ERROR(kSource);
        return -1;
    }
    const int slot = chooseSlot(instance, store, entry);
    Ks3dTextureSlot &target = store->slots[slot];
    const OpImage *image = entry->image;
    bool oneColour = true;
    uint32_t colourWord = 0;
    if (store->type == 1) {
        for (int plane = 0; plane < 3; ++plane) {
            int w = 0;
            int h = 0;
            planeSize(store, plane, &w, &h);
            // Plane 0 has the image's row distance; the chroma planes are tight.
            const std::size_t stride = plane == 0 && image->bytesPerRow > w
                                           ? static_cast<std::size_t>(image->bytesPerRow)
                                           : static_cast<std::size_t>(w);
            uploadPlane(target.names[plane], plane, w, h, GL_RED, 1, image->planes[plane], stride);
            // Once a plane varies, the short circuit skips the comparison for the remaining ones.
            oneColour = oneColour && uniformPlane(image->planes[plane], w, h, stride, 1);
            // Packs the first texel of each plane from the top byte down, with the lowest byte 0:
            // Y 16, U 128, V 128 give 0x10808000. The word is filled for varied pictures too, and
            // means something just when oneColour holds.
            colourWord |= static_cast<uint32_t>(image->planes[plane][0]) << (24 - 8 * plane);
        }
    } else {
        const std::size_t tight = static_cast<std::size_t>(store->width) * 4;
        const std::size_t stride = static_cast<std::size_t>(image->bytesPerRow) > tight
                                       ? static_cast<std::size_t>(image->bytesPerRow)
                                       : tight;
        uploadPlane(target.names[0], 0, store->width, store->height, GL_RGBA, 4, image->planes[0],
                    stride);
        oneColour = uniformPlane(image->planes[0], store->width, store->height, stride, 4);
        // Copies the first texel's four bytes in memory order, so the word's value depends on the
        // machine's byte order.
        std::memcpy(&colourWord, image->planes[0], 4);
    }
    glActiveTexture(GL_TEXTURE0);
    ++g_ks3dUploadCount;
    // The slot is labelled after the pixels are in place; these fields are what the early return
    // above and ks3dTextureOneColour test.
    target.contentsSerial = entry->serial;
    target.ownerId = entry->id;
    target.lastFrame = g_frame;
    target.oneColour = oneColour;
    target.colourWord = colourWord;
    entry->slot = slot;
    return 0;
}

// True when the uploaded picture is a single colour, whose word is then stored if asked for. After
// an update it answers false until the new picture has been uploaded, since the recorded colour
// belongs to the old one.
bool ks3dTextureOneColour(const Ks3dTexture *texture, uint32_t *word) {
    const Ks3dTextureStore *store = texture->store;
    if (store == nullptr || texture->slot < 0 || texture->slot >= store->slotCount) {
        return false;
    }
    const Ks3dTextureSlot &held = store->slots[texture->slot];
    if (!held.oneColour || held.ownerId != texture->id || held.contentsSerial != texture->serial) {
        return false; // not the picture it holds now
    }
    if (word != nullptr) {
        *word = held.colourWord;
    }
    return true;
}

void ks3dTexturesFrameDone(Ks3dInstance *instance) {
    // Borrowed images are the caller's again once a frame has been rendered,
    // whether that frame drew them or not.
    for (HostNode *n = hlstFirst(&instance->textures); n != nullptr; n = hlstNext(n)) {
        Ks3dTexture *t = reinterpret_cast<Ks3dTexture *>(n);
        // Just the pointer is dropped. The slot and serial stay, so a picture that was uploaded
        // can still be drawn in the next frame.
        if (!t->imageOwned) {
            t->imageReadable = false;
            t->image = nullptr;
        }
        t->usedThisFrame = false;
    }
}

// Empties both lists. Stores go first, while entries still point to them; that is fine because the
// second loop deletes the entries without reading their store. Each pass unlinks the first node,
// which is what ends the loops.
void ks3dReleaseAllTextures(Ks3dInstance *instance) {
    while (HostNode *n = hlstFirst(&instance->textureStores)) {
        deleteStore(instance, reinterpret_cast<Ks3dTextureStore *>(n));
    }
    while (HostNode *n = hlstFirst(&instance->textures)) {
        hlstRemove(&instance->textures, n);
        delete reinterpret_cast<Ks3dTexture *>(n);
    }
}
