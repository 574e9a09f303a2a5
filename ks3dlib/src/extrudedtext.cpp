/*
 * Turns a line of text into extruded letters, one sub-model for each character that has an
 * outline. ks3dAdd3DModelExtrudedFont obtains the chosen face and hands it to layoutExtrudedText,
 * which gets a face for each character from TextFaces, tessellates the scaled outline and lets
 * letterGroups split the mesh into caps and sides. Letters are placed by a cursor that step moves
 * from box centre to box centre. For one texture across the whole text, measureText first runs
 * over the same glyphs with the same cursor rule. Each load overwrites the face's single glyph
 * slot, so metrics and outline must be used before the next load.
 */
#include "extrudedtext.h"

#include <cstdio>
#include <exception>
#include <set>

#include FT_OUTLINE_H
#include FT_BBOX_H

#include <vlmhost/hostchar.h>
#include <vlmhost/hostfont.h>

#include "3dlib.h"
#include "glyphpolygons.h"
#include "polygontesselator.h"

namespace {

constexpr const char *kSource = "src\\model";
// Embedded bitmaps are skipped because only outlines can be extruded; a glyph loaded as a bitmap
// would fail the format tests below.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP; /* 8 */

/* Glyph metrics in pixels. */
struct Metrics {
    double width = 0.0, height = 0.0, bx = 0.0, advance = 0.0;
};

Metrics metricsOf(const FT_GlyphSlot slot) {
    // FreeType gives these metrics in 1/64 pixel: 1600 becomes 25.0.
    return Metrics{slot->metrics.width / 64.0, slot->metrics.height / 64.0,
                   slot->metrics.horiBearingX / 64.0, slot->metrics.horiAdvance / 64.0};
}

/* Distance between the centres of the boxes of p and of the next glyph q. */
double step(const Metrics &p, const Metrics &q, double scale) {
    // With p's advance 30, bearing 2 and width 20, its centre is at 12. With q's bearing 3 and
    // width 16, its centre is at 30 + 3 + 8 = 41. The formula gives the difference, 29, before
    // scaling.
    return (p.advance - p.bx - p.width / 2.0 + q.bx + q.width / 2.0) * scale;
}

bool loadGlyph(FT_Face face, uint32_t code) {
    // A character the face lacks gives index 0, the face's missing-glyph picture, so a successful
    // load does not prove that the face has the character.
    const FT_UInt index = FT_Get_Char_Index(face, code);
    return FT_Load_Glyph(face, index, kLoadFlags) == 0;
}

bool loadGlyph(const TextGlyph &g) {
    return loadGlyph(g.face, g.code);
}

bool outlineEmpty(const FT_Outline &o) {
    return o.n_contours == 0 || o.n_points == 0;
}

struct TextBox {
    // The box starts inside out, so the first measured outline replaces all four limits.
    double minX = 10000000.0, minY = 10000000.0, maxX = -10000000.0, maxY = -10000000.0;
};

/* The box of the whole line in the letters' own frame: every glyph centred
   on its box, then moved to its cursor. A glyph that cannot be measured ends
   the measurement with a log and leaves the box all 0. */
TextBox measureText(const std::vector<TextGlyph> &glyphs, double scale) {
    TextBox box;
    double cursor = 0.0;
    Metrics previous;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        FT_BBox b{};
        const FT_Face face = glyphs[i].face;
        bool failed = !loadGlyph(glyphs[i]) || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE;
        const Metrics m = failed ? Metrics{} : metricsOf(face->glyph);
        if (!failed) {
            // The cursor moves before the empty-outline test, so a space still takes up its width.
            // The first glyph stays at 0.
            if (i > 0)
                cursor += step(previous, m, scale);
            previous = m;
            if (outlineEmpty(face->glyph->outline))
                continue;
            failed = FT_Outline_Check(&face->glyph->outline) != 0 ||
                     FT_Outline_Get_BBox(&face->glyph->outline, &b) != 0;
        }
        if (failed) {
            KS3D_ERROR(kSource);
            return TextBox{0.0, 0.0, 0.0, 0.0};
        }
        const double centre = m.width / 2.0 + m.bx;
        // An xMin of 128 is 2 pixels; with centre 12, scale 0.5 and cursor 40 this gives (2 - 12)
        // * 0.5 + 40 = 35.
        const double x0 = (b.xMin / 64.0 - centre) * scale + cursor;
        const double x1 = (b.xMax / 64.0 - centre) * scale + cursor;
        box.minX = x0 < box.minX ? x0 : box.minX;
        box.maxX = x1 > box.maxX ? x1 : box.maxX;
        // Heights are not centred per glyph, so all letters keep one common baseline at y = 0.
        const double y0 = b.yMin / 64.0 * scale, y1 = b.yMax / 64.0 * scale;
        box.minY = y0 < box.minY ? y0 : box.minY;
        box.maxY = y1 > box.maxY ? y1 : box.maxY;
    }
    return box;
}

/* The letter's two groups from the tessellated mesh. */
void letterGroups(const PolygonTesselator &tess, SubModelGeometry *sub) {
    MeshLists caps;
    caps.positions.reserve(tess.vertices.size() * 3);
    caps.uvs.reserve(tess.vertices.size() * 2);
    caps.normals.reserve(tess.vertices.size() * 3);
    for (const TessVertex &v : tess.vertices) {
        caps.positions.insert(
            caps.positions.end(),
            {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)});
        caps.uvs.insert(caps.uvs.end(), {static_cast<float>(v.u), static_cast<float>(v.v)});
        caps.normals.insert(caps.normals.end(), {static_cast<float>(v.nx), static_cast<float>(v.ny),
                                                 static_cast<float>(v.nz)});
    }
    // Both groups carry the full vertex list, so the tessellator's indices hold in either. The
    // copy is made before any triangles are added, so each group receives only its own.
    MeshLists sides = caps;
    auto corners = [](const std::vector<uint32_t> &indices, MeshLists *m) {
        m->triangles.reserve(indices.size() * 3);
        for (uint32_t index : indices) {
            // Corner numbers are 1-based, and the three lists run in parallel, so index 4 becomes
            // 5, 5, 5 for position, UV and normal.
            const int32_t n = static_cast<int32_t>(index) + 1;
            m->triangles.insert(m->triangles.end(), {n, n, n});
        }
    };
    corners(tess.capIndices, &caps);
    corners(tess.sideIndices, &sides);
    sub->groups.push_back(std::move(caps));
    sub->groups.push_back(std::move(sides));
}

/* Smallest and largest x of a letter's vertices (0, 0 without vertices). */
void xExtent(const SubModelGeometry &sub, float *minX, float *maxX) {
    *minX = *maxX = 0.0f;
    // The first group is enough, since it holds the vertices of the whole letter, side walls
    // included.
    const std::vector<float> &p = sub.groups.front().positions;
    for (std::size_t i = 0; i + 2 < p.size(); i += 3) {
        if (i == 0 || p[i] < *minX)
            *minX = p[i];
        if (i == 0 || p[i] > *maxX)
            *maxX = p[i];
    }
}

} // namespace

TextFaces::TextFaces(FT_Face primary, intptr_t faceId, bool fallback)
    : primary_(primary), faceId_(faceId), fallback_(fallback) {}

TextFaces::~TextFaces() {
    // Only the fallback faces are released here; the primary face remains the business of whoever
    // obtained it.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        ftspReleaseFace(*it);
}

TextGlyph TextFaces::glyphFor(uint32_t code) {
    if (FT_Get_Char_Index(primary_, code) != 0)
        return TextGlyph{primary_, code};
    // Failed searches are remembered too, as a null face, so a missing character is looked up and
    // warned about once per TextFaces.
    for (const auto &[covered, face] : found_)
        if (covered == code)
            return TextGlyph{face ? face : primary_, face ? code : uint32_t{' '}};
    FT_Face face = nullptr;
    if (fallback_) {
        void *handle = nullptr;
        const int got = ftspObtainFaceForChar(faceId_, code, &handle);
        if (got == 0 && handle) {
            // The handle is recorded before the face is tested, so a face rejected below is still
            // released by the destructor.
            held_.push_back(handle);
            face = static_cast<FT_Face>(handle);
            // The fallback face needs the same character size as the primary, because a single
            // scale is applied to all glyphs.
            if (FT_Set_Char_Size(face, kCharSize, kCharSize, kDpi, kDpi) != 0 ||
                FT_Get_Char_Index(face, code) == 0)
                face = nullptr;
        }
    }
    if (!face) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the character U+%04X is in no installed font with outlines; it is left "
                      "out of the title as a space",
                      static_cast<unsigned>(code));
        ks3dLogText(LOG_LEVEL_WARNING, __LINE__, kSource, text);
    }
    found_.emplace_back(code, face);
    // A character without a face becomes a space from the primary face, which keeps a gap in the
    // line.
    return TextGlyph{face ? face : primary_, face ? code : uint32_t{' '}};
}

std::vector<uint32_t> codePoints(const char16_t *text, std::size_t length) {
    std::vector<uint32_t> codes;
    codes.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const uint32_t unit = text[i];
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        // The length is tested before the next unit is read. D83D followed by DE00 gives 0x10000 +
        // 0xF400 + 0x200 = U+1F600.
        if (high && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            codes.push_back(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else {
            codes.push_back(unit); /* a lone surrogate is in no font */
        }
    }
    return codes;
}

int layoutExtrudedText(TextFaces &faces, double height, double depth, const char16_t *text,
                       std::size_t length, int flags, ModelGeometry *letters,
                       std::vector<std::string> *letterFamilies) {
    // The list is emptied first, but a failure in the middle of the line leaves the letters made
    // so far, so the result counts only when 0 is returned.
    letters->clear();
    const FT_Face face = faces.primary();
    if (FT_Set_Char_Size(face, kCharSize, kCharSize, kDpi, kDpi) != 0 || !loadGlyph(face, 'M')) {
        KS3D_ERROR(kSource);
        return -1;
    }
    const double mHeight = face->glyph->metrics.height / 64.0;
    /* A face whose "M" has no height gives no scale. */
    if (!(mHeight > 0.0)) {
        KS3D_ERROR(kSource);
        return -1;
    }
    // The requested height is that of the primary face's "M": if it measures 200 pixels and height
    // is 0.5, the scale is 0.0025, also for glyphs from fallback faces.
    const double scale = height / mHeight;

    /* Each character from the chosen face, or from one that has it. */
    std::vector<TextGlyph> glyphs;
    for (uint32_t code : codePoints(text, length))
        glyphs.push_back(faces.glyphFor(code));

    const bool wholeText = (flags & EXTRUDED_TEXT_WHOLE_TEXTURE) != 0;
    TextBox box{0.0, 0.0, 0.0, 0.0};
    if (wholeText)
        box = measureText(glyphs, scale);

    double cursor = 0.0;
    double rangeMinY = 10000000.0, rangeMaxY = -10000000.0;
    Metrics previous;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const FT_Face source = glyphs[i].face;
        if (!loadGlyph(glyphs[i]) || source->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            KS3D_ERROR(kSource);
            return -1;
        }
        const Metrics m = metricsOf(source->glyph);
        FT_Outline *outline = &source->glyph->outline;
        // An empty glyph moves the cursor but adds no sub-model, so "A B" yields two letters and
        // their numbers do not match the character positions.
        if (outlineEmpty(*outline)) {
            if (i > 0)
                cursor += step(previous, m, scale);
            previous = m;
            continue;
        }
        GlyphContours contours;
        if (FT_Outline_Check(outline) != 0 || decomposeOutline(&contours, outline) != 0) {
            KS3D_ERROR(kSource);
            return -1;
        }
        const double centre = m.width / 2.0 + m.bx;
        for (GlyphContour &c : contours.contours) {
            for (GlyphPoint &p : c) {
                // The outline is centred on x = 0 and the cursor goes into the sub-model's
                // position instead, so each letter has its own middle as its origin.
                p.x = (p.x - centre) * scale;
                p.y = p.y * scale;
                rangeMinY = p.y < rangeMinY ? p.y : rangeMinY;
                rangeMaxY = p.y > rangeMaxY ? p.y : rangeMaxY;
            }
        }
        // The cursor must reach this letter before the tessellator is called, which receives it
        // along with the box of the whole text.
        if (i > 0)
            cursor += step(previous, m, scale);
        previous = m;

        PolygonTesselator tess;
        if (tess.build(depth, contours, wholeText ? TESS_MAP_WHOLE_TEXT : TESS_MAP_PER_GLYPH,
                       box.minX, box.minY, box.maxX, box.maxY, cursor) != 0) {
            KS3D_ERROR(kSource);
            return -1;
        }
        SubModelGeometry sub;
        sub.position[0] = static_cast<float>(cursor);
        letterGroups(tess, &sub);
        letters->push_back(std::move(sub));
        if (letterFamilies)
            letterFamilies->push_back(source->family_name ? source->family_name : "");
    }

    /* Centre the line on the origin. */
    if (!letters->empty()) {
        // The vertical middle comes from the range of all outlines together: from -1 to 3 the
        // centre is 1.
        const double centreY = rangeMaxY - (rangeMaxY - rangeMinY) * 0.5;
        float firstMin, firstMax, lastMin, lastMax;
        xExtent(letters->front(), &firstMin, &firstMax);
        xExtent(letters->back(), &lastMin, &lastMax);
        // The ends are the first letter's left edge and the last letter's right edge. With -2 and
        // 10 the centre is 10 - 12 * 0.5 = 4, and after the shift the line runs from -6 to 6.
        const float left = letters->front().position[0] + firstMin;
        const float right = letters->back().position[0] + lastMax;
        const float centreX = right - (right - left) * 0.5f;
        for (SubModelGeometry &sub : *letters) {
            sub.position[0] -= centreX;
            sub.position[1] = static_cast<float>(sub.position[1] - centreY);
        }
    }
    return 0;
}

extern "C" KS3D_API uint32_t ks3dAdd3DModelExtrudedFont(Ks3dInstance *instance, intptr_t faceId,
                                                        float height, float depth,
                                                        const char16_t *text, int flags) {
    if (!KS3D_CHECK(instance, kSource))
        return 0;
    void *handle = nullptr;
    if (ftspObtainFace(faceId, &handle) == -1 || handle == nullptr) {
        KS3D_ERROR(kSource);
        return 0;
    }
    FT_Face face = static_cast<FT_Face>(handle);
    const int counted = xcslen(text); /* 0 for a null text */
    // A negative count is treated as an empty text, so it cannot turn into a huge unsigned length.
    const std::size_t length = counted > 0 ? static_cast<std::size_t>(counted) : 0;
    ModelGeometry letters;
    int laid = -1;
    try {
        // Living inside the try block, this object gives back its fallback faces before the
        // primary handle is released below, also when an exception ends the layout.
        TextFaces faces(face, faceId, true);
        laid = layoutExtrudedText(faces, height, depth, text, length, flags, &letters);
    } catch (const std::exception &) {
        KS3D_ERROR(kSource); /* out of memory while the letters grew */
        laid = -1;
    }
    ftspReleaseFace(handle);
    // The letters hold plain geometry and no reference to a face, so the model can be built after
    // the release.
    if (laid != 0)
        return 0;
    return ks3dBuildGeometryModel(instance, letters, kSource);
}
