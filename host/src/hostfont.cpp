// The host's face cache: fontconfig resolves names, FreeType opens faces.
#include "vlmhost/hostfont.h"
#include "vlmhost/hostchar.h"
#include "vlmhost/logger.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <list>
#include <mutex>
#include <string>

namespace {

const char *const kSource = "host\\hostfont";
constexpr int kModule = 0x1000000;
constexpr size_t kMaxIdle = 8;

struct CachedFace {
    std::string file;
    int index;
    FT_Face face;
    int holders;
};

struct FontCache {
    std::mutex mutex;
    FT_Library library = nullptr;
    bool fontconfigReady = false;
    std::list<CachedFace> faces; // most recently used first
};

FontCache &cache() {
    static FontCache *c = new FontCache; // faces may be released during exit
    return *c;
}

void logFailure(int line, const std::string &text) {
    loggerMessage(LOG_LEVEL_ERROR, line, kSource, kModule, text.c_str());
}

void trimIdle(FontCache &c, size_t keep) {
    size_t idle = 0;
    for (auto it = c.faces.begin(); it != c.faces.end();) {
        if (it->holders == 0 && ++idle > keep) {
            FT_Done_Face(it->face);
            it = c.faces.erase(it);
        } else {
            ++it;
        }
    }
}

// At exit: close the idle faces, FreeType when no face is held any more,
// and fontconfig's configuration (so that the leak checker sees no loss).
void closeAtExit() {
    FontCache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    trimIdle(c, 0);
    if (c.faces.empty() && c.library) {
        FT_Done_FreeType(c.library);
        c.library = nullptr;
    }
    if (c.fontconfigReady) {
        FcFini();
        c.fontconfigReady = false;
    }
}

// The font file and face index fontconfig picks for a name.
bool resolve(FontCache &c, const std::string &name, std::string &file, int &index) {
    if (!c.fontconfigReady) {
        if (!FcInit()) {
            logFailure(__LINE__, "fontconfig cannot be initialised");
            return false;
        }
        c.fontconfigReady = true;
        std::atexit(closeAtExit);
    }
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(name.c_str()));
    if (!pattern) {
        logFailure(__LINE__, "font name \"" + name + "\" cannot be parsed");
        return false;
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) {
        logFailure(__LINE__, "no font matches \"" + name + "\"");
        return false;
    }
    FcChar8 *path = nullptr;
    int faceIndex = 0;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (ok) {
        file = reinterpret_cast<const char *>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex) != FcResultMatch)
            faceIndex = 0;
        index = faceIndex;
    } else {
        logFailure(__LINE__, "the font matching \"" + name + "\" has no file");
    }
    FcPatternDestroy(match);
    return ok;
}

} // namespace

extern "C" {

VLMHOST_API int ftspObtainFace(intptr_t faceId, void **face) {
    if (!face) {
        logFailure(__LINE__, "ftspObtainFace: no place for the face");
        return -1;
    }
    *face = nullptr;
    try {
        const char16_t *text = reinterpret_cast<const char16_t *>(faceId);
        std::string name = text ? vlmhost::utf8FromUtf16(text) : std::string();
        if (name.empty())
            name = "DAVID";
        FontCache &c = cache();
        std::lock_guard<std::mutex> lock(c.mutex);
        std::string file;
        int index = 0;
        if (!resolve(c, name, file, index))
            return -1;
        for (auto it = c.faces.begin(); it != c.faces.end(); ++it)
            if (it->file == file && it->index == index) {
                ++it->holders;
                c.faces.splice(c.faces.begin(), c.faces, it);
                *face = c.faces.front().face;
                return 0;
            }
        if (!c.library && FT_Init_FreeType(&c.library) != 0) {
            c.library = nullptr;
            logFailure(__LINE__, "FreeType cannot be initialised");
            return -1;
        }
        FT_Face opened = nullptr;
        if (FT_New_Face(c.library, file.c_str(), index, &opened) != 0) {
            logFailure(__LINE__, "font file " + file + " (for \"" + name + "\") cannot be opened");
            return -1;
        }
        c.faces.push_front(CachedFace{file, index, opened, 1});
        *face = opened;
        return 0;
    } catch (...) {
        logFailure(__LINE__, "ftspObtainFace: out of memory");
        return -1;
    }
}

VLMHOST_API void ftspReleaseFace(void *face) {
    if (!face)
        return;
    FontCache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (CachedFace &f : c.faces)
        if (f.face == face && f.holders > 0) {
            --f.holders;
            trimIdle(c, kMaxIdle);
            return;
        }
}

VLMHOST_API int vlmhostFontHolders(void *face) {
    FontCache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (const CachedFace &f : c.faces)
        if (f.face == face)
            return f.holders;
    return 0;
}

VLMHOST_API void vlmhostFontCacheTrim(void) {
    FontCache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    trimIdle(c, 0);
}
}
