// The host's face cache: fontconfig resolves names, FreeType opens faces.
#include "vlmhost/hostfont.h"
#include "vlmhost/hostchar.h"
#include "vlmhost/logger.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <set>
#include <strings.h>
#include <list>
#include <mutex>
#include <string>

namespace {

const char *const kSource = "host\\hostfont";
constexpr int kModule = 0x1000000;
// Counts idle faces alone: ftspReleaseFace keeps this many open without a holder, so that asking
// for one of them again needs no new FT_New_Face.
constexpr size_t kMaxIdle = 8;

// One open face, identified by file and index together, since one font file can contain several
// faces. Two names that resolve to the same file and index share one entry and its holder count.
struct CachedFace {
    std::string file;
    int index;
    FT_Face face;
    // Successful obtains not yet given back. At 0 the face is idle and trimIdle may close it;
    // above 0 its FT_Face must stay open.
    int holders;
};

// The mutex guards all the other members. The exported functions take it (two of them through
// obtain), as does closeAtExit; the helpers that get a FontCache & rely on it being held and must
// not lock again, because std::mutex is not recursive.
struct FontCache {
    std::mutex mutex;
    // Created by the first holdFace that has to open a file, and null again after a failed start,
    // so the next request tries once more.
    FT_Library library = nullptr;
    bool fontconfigReady = false;
    std::list<CachedFace> faces; // most recently used first
    std::set<std::string> warnedNames;
};

FontCache &cache() {
    static FontCache *c = new FontCache; // faces may be released during exit
    return *c;
}

void logFailure(int line, const std::string &text) {
    loggerMessage(LOG_LEVEL_ERROR, line, kSource, kModule, text.c_str());
}

// Closes the idle faces beyond the first `keep`, counting from the most recently obtained. With
// keep 8 and ten idle faces the two obtained longest ago are closed; held faces are neither closed
// nor counted. A release does not move an entry, so the order is that of obtaining.
void trimIdle(FontCache &c, size_t keep) {
    size_t idle = 0;
    for (auto it = c.faces.begin(); it != c.faces.end();) {
        // The test for holders comes first so that a held face does not advance the idle count.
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
    // Faces belong to the library and die with it, so FreeType stays open while somebody still
    // holds one.
    if (c.faces.empty() && c.library) {
        FT_Done_FreeType(c.library);
        c.library = nullptr;
    }
    if (c.fontconfigReady) {
        FcFini();
        c.fontconfigReady = false;
    }
}

// Starts fontconfig on first need. A failed FcInit leaves the flag false, so a later request tries
// again; the exit handler is registered only after a success.
bool ensureFontconfig(FontCache &c) {
    if (!c.fontconfigReady) {
        if (!FcInit()) {
            logFailure(__LINE__, "fontconfig cannot be initialised");
            return false;
        }
        c.fontconfigReady = true;
        std::atexit(closeAtExit);
    }
    return true;
}

// Names that stand for a kind of face rather than one family: fontconfig's
// generic families and the host's own default name.
bool genericFamily(const std::string &family) {
    // Compared without regard to case. DAVID is the name faceName puts in for an absent one.
    static const char *const kGeneric[] = {"sans-serif", "sans",    "serif",   "monospace",
                                           "mono",       "cursive", "fantasy", "system-ui",
                                           "emoji",      "math",    "DAVID"};
    for (const char *g : kGeneric)
        if (strcasecmp(family.c_str(), g) == 0)
            return true;
    return false;
}

// A font can list several family names, for instance in several languages, so all are compared;
// looking at the first alone would report an installed font as replaced.
bool hasFamily(FcPattern *match, const std::string &family) {
    FcChar8 *name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char *>(name), family.c_str()) == 0)
            return true;
    return false;
}

// Returns a copy, because the string fontconfig hands out belongs to the pattern and ends with it.
std::string firstFamily(FcPattern *match) {
    FcChar8 *name = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
        return reinterpret_cast<const char *>(name);
    return std::string();
}

// A pattern without an index means the first face of the file. Without a file the result is false
// and `file` keeps its old content.
bool fileOf(FcPattern *match, std::string &file, int &index) {
    FcChar8 *path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) != FcResultMatch || !path)
        return false;
    file = reinterpret_cast<const char *>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
        index = 0;
    return true;
}

// A family that fontconfig replaced by another is told once per name, so
// that a mistyped font name does not render in a substitute unnoticed.
void warnSubstitute(FontCache &c, const std::string &asked, FcPattern *match,
                    const std::string &file) {
    if (genericFamily(asked) || hasFamily(match, asked))
        return;
    // insert reports false for a name already in the set. The set compares exactly, so two
    // spellings that differ in case are warned about separately.
    if (!c.warnedNames.insert(asked).second)
        return;
    const std::string text = "font \"" + asked + "\" is not installed; using \"" +
                             firstFamily(match) + "\" (" + file + ") in its place";
    loggerMessage(LOG_LEVEL_WARNING, __LINE__, kSource, kModule, text.c_str());
}

// The font file and face index fontconfig picks for a name.
bool resolve(FontCache &c, const std::string &name, std::string &file, int &index) {
    if (!ensureFontconfig(c))
        return false;
    // The name is read in fontconfig's pattern syntax, so it may carry properties after the
    // family, as in "DejaVu Sans:bold".
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(name.c_str()));
    if (!pattern) {
        logFailure(__LINE__, "font name \"" + name + "\" cannot be parsed");
        return false;
    }
    // The family must be copied before FcConfigSubstitute, which adds its own replacements to the
    // pattern, and before the pattern is destroyed; afterwards the name really asked for can no
    // longer be told.
    FcChar8 *askedFamily = nullptr;
    const std::string asked =
        FcPatternGetString(pattern, FC_FAMILY, 0, &askedFamily) == FcResultMatch && askedFamily
            ? reinterpret_cast<const char *>(askedFamily)
            : std::string();
    // FcFontMatch expects a pattern that has been through both substitutions, the configured rules
    // first and the defaults after them.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) {
        logFailure(__LINE__, "no font matches \"" + name + "\"");
        return false;
    }
    const bool ok = fileOf(match, file, index);
    if (ok) {
        // A name made of properties alone, such as ":bold", has no family that could have been
        // replaced.
        if (!asked.empty())
            warnSubstitute(c, asked, match, file);
    } else {
        logFailure(__LINE__, "the font matching \"" + name + "\" has no file");
    }
    FcPatternDestroy(match);
    return ok;
}

// The face fontconfig ranks first for a name among those whose outlines
// cover one character: 1 when no installed face with outlines has it.
int resolveCovering(FontCache &c, const std::string &name, uint32_t code, std::string &file,
                    int &index) {
    if (!ensureFontconfig(c))
        return -1;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(name.c_str()));
    if (!pattern) {
        logFailure(__LINE__, "font name \"" + name + "\" cannot be parsed");
        return -1;
    }
    FcCharSet *wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, code);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    // The pattern holds its own reference to the set, so only the local one is given up here.
    FcCharSetDestroy(wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off. With trimming, a face that adds no new characters is dropped
    // from the list, and an outline face could vanish behind a bitmap face that covers the same
    // character.
    FcFontSet *sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    // Both the result and the loop's stop sign: it stays 1 until a usable face turns up.
    int found = 1;
    for (int i = 0; sorted && i < sorted->nfont && found == 1; ++i) {
        FcPattern *font = sorted->fonts[i];
        FcCharSet *covered = nullptr;
        FcBool outline = FcFalse;
        // Sorting ranks the fonts but does not filter them, so coverage is checked for the
        // character itself.
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &covered) != FcResultMatch ||
            !FcCharSetHasChar(covered, code))
            continue;
        // Colour bitmap faces have no outlines to extrude.
        if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline)
            continue;
        // A font without a file leaves `found` at 1 and the search goes on with the next one.
        if (fileOf(font, file, index))
            found = 0;
    }
    if (sorted)
        FcFontSetDestroy(sorted);
    return found;
}

// Hands out the cached face for a file and index, opening it when needed.
int holdFace(FontCache &c, const std::string &file, int index, const std::string &name,
             void **face) {
    for (auto it = c.faces.begin(); it != c.faces.end(); ++it)
        if (it->file == file && it->index == index) {
            ++it->holders;
            // splice relinks the list node without copying it, which keeps the list in order of
            // last use for trimIdle.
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
    // The new entry starts with one holder, the caller, who has to give it back through
    // ftspReleaseFace.
    c.faces.push_front(CachedFace{file, index, opened, 1});
    *face = opened;
    return 0;
}

// The face id is the address of a zero-terminated UTF-16 name, carried as an integer. Zero or an
// empty name becomes DAVID, which genericFamily accepts without a warning.
std::string faceName(intptr_t faceId) {
    const char16_t *text = reinterpret_cast<const char16_t *>(faceId);
    std::string name = text ? vlmhost::utf8FromUtf16(text) : std::string();
    return name.empty() ? std::string("DAVID") : name;
}

// The face `find` picks for the face id's name, held in the cache: 0 with
// *face set, or find's own result (1: none, -1: failed) with *face null.
template <typename Find> int obtain(const char *what, intptr_t faceId, void **face, Find find) {
    if (!face) {
        logFailure(__LINE__, std::string(what) + ": no place for the face");
        return -1;
    }
    *face = nullptr;
    // The callers come through C linkage, so an exception ends here and becomes -1.
    try {
        const std::string name = faceName(faceId);
        FontCache &c = cache();
        // Held over both the search and holdFace, so that no other thread can trim or reorder the
        // list between them.
        std::lock_guard<std::mutex> lock(c.mutex);
        std::string file;
        int index = 0;
        const int found = find(c, name, file, index);
        if (found != 0)
            return found;
        return holdFace(c, file, index, name, face);
    } catch (...) {
        logFailure(__LINE__, std::string(what) + ": out of memory");
        return -1;
    }
}

} // namespace

extern "C" {

VLMHOST_API int ftspObtainFace(intptr_t faceId, void **face) {
    return obtain("ftspObtainFace", faceId, face,
                  [](FontCache &c, const std::string &name, std::string &file, int &index) {
                      // resolve only tells success from failure, so this function returns 0 or -1;
                      // the result 1 is kept for ftspObtainFaceForChar.
                      return resolve(c, name, file, index) ? 0 : -1;
                  });
}

VLMHOST_API int ftspObtainFaceForChar(intptr_t faceId, uint32_t code, void **face) {
    return obtain("ftspObtainFaceForChar", faceId, face,
                  [code](FontCache &c, const std::string &name, std::string &file, int &index) {
                      return resolveCovering(c, name, code, file, index);
                  });
}

// Gives back one hold. A null pointer, an unknown face or one without holders is ignored.
VLMHOST_API void ftspReleaseFace(void *face) {
    if (!face)
        return;
    FontCache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (CachedFace &f : c.faces)
        if (f.face == face && f.holders > 0) {
            --f.holders;
            // The trim may erase the very entry `f` refers to, so the loop has to be left straight
            // after it.
            trimIdle(c, kMaxIdle);
            return;
        }
}

// 0 stands for an idle face as well as for one that is not in the cache.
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
