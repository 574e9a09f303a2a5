/*
 * Turns the contours of one glyph into a solid letter. The contour points become front vertices,
 * the GLU tessellator fills capIndices through callbacks that receive the object as their polygon
 * data, and the back cap is then made as a mirrored copy of the front. Side walls come last, with
 * vertices of their own because their normals differ from those of the caps. Vertices are referred
 * to by number throughout, and the later steps rely on the order front, crossings, back, walls.
 */
#include "polygontesselator.h"

#include <GL/glu.h>

#include <vlmhost/logger.h>

namespace {

constexpr const char *kSource = "src\\polygontesselator";
constexpr int kModule = 0x3780000;

/* Vertex numbers travel through the tessellator as data pointers, shifted
   by one so that vertex 0 is not a null pointer. */
void *numberToData(std::size_t number) {
    return reinterpret_cast<void *>(number + 1);
}
std::size_t dataToNumber(void *data) {
    return reinterpret_cast<std::uintptr_t>(data) - 1;
}

// This callback does nothing, yet registering it matters: with an edge flag callback GLU delivers
// separate triangles and no strips or fans.
void onBegin(GLenum, void *) {}
void onEdgeFlag(GLboolean, void *) {}
void onEnd(void *) {}
void onError(GLenum, void *) {}

// Each run of three calls is one triangle, so collecting the numbers in order is enough.
void onVertex(void *vertexData, void *polygonData) {
    auto *tess = static_cast<PolygonTesselator *>(polygonData);
    tess->capIndices.push_back(static_cast<uint32_t>(dataToNumber(vertexData)));
}

// GLU calls this where contours cross or points coincide and a new vertex is needed. Texture
// coordinates are blended by weight: u of 0.2 and 0.6 at 0.5 each give 0.4. The new vertex goes to
// the end, so existing numbers stay valid even if the vector moves.
void onCombine(GLdouble coords[3], void *sources[4], GLfloat weights[4], void **outData,
               void *polygonData) {
    auto *tess = static_cast<PolygonTesselator *>(polygonData);
    TessVertex v{coords[0], coords[1], coords[2], 0.0, 0.0, 1.0, 0.0, 0.0};
    for (int i = 0; i < 4; ++i) {
        // GLU passes fewer than four sources in some cases and leaves the rest null.
        if (sources[i] == nullptr)
            continue;
        const TessVertex &s = tess->vertices[dataToNumber(sources[i])];
        v.u += static_cast<double>(weights[i]) * s.u;
        v.v += static_cast<double>(weights[i]) * s.v;
    }
    tess->vertices.push_back(v);
    *outData = numberToData(tess->vertices.size() - 1);
}

template <typename F> _GLUfuncptr asGluCallback(F f) {
    return reinterpret_cast<_GLUfuncptr>(f);
}

bool sameX(const TessVertex &a, const TessVertex &b, const TessVertex &c) {
    return a.x == b.x && b.x == c.x;
}
bool sameY(const TessVertex &a, const TessVertex &b, const TessVertex &c) {
    return a.y == b.y && b.y == c.y;
}

} // namespace

PolygonTesselator::~PolygonTesselator() = default;

double tessMapUnit(double value, double low, double high) {
    const double extent = high - low;
    if (!(extent != 0.0))
        return 0.5;
    return (value - low) / extent;
}

// The three lists must be empty on entry, because contour points are numbered from 0 and the cap
// loops start at the beginning of the lists.
int PolygonTesselator::build(double depth, const GlyphContours &gc, int mode, double textMinX,
                             double textMinY, double textMaxX, double textMaxY,
                             double glyphOffset) {
    GLUtesselator *tess = gluNewTess();
    if (tess == nullptr) {
        loggerMessage(4, __LINE__, kSource, kModule, " ");
        return 1;
    }
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, asGluCallback(onBegin));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, asGluCallback(onEdgeFlag));
    gluTessCallback(tess, GLU_TESS_END_DATA, asGluCallback(onEnd));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, asGluCallback(onError));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, asGluCallback(onVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, asGluCallback(onCombine));

    /* Extremes of this glyph's points for the per-glyph mapping. */
    double gMinX = 0.0, gMaxX = 0.0, gMinY = 0.0, gMaxY = 0.0;
    bool first = true;
    std::size_t pointCount = 0;
    for (const GlyphContour &c : gc.contours) {
        for (const GlyphPoint &p : c) {
            if (first) {
                gMinX = gMaxX = p.x;
                gMinY = gMaxY = p.y;
                first = false;
            }
            gMinX = p.x < gMinX ? p.x : gMinX;
            gMaxX = p.x > gMaxX ? p.x : gMaxX;
            gMinY = p.y < gMinY ? p.y : gMinY;
            gMaxY = p.y > gMaxY ? p.y : gMaxY;
        }
        pointCount += c.size();
    }

    /* Front cap vertices, one per contour point in contour order. */
    const double front = depth / 2.0;
    // Room for a front vertex, a back vertex and one wall pair per point. Creased corners and
    // crossings need more, and the vector then grows.
    vertices.reserve(pointCount * 4);
    for (const GlyphContour &c : gc.contours) {
        for (const GlyphPoint &p : c) {
            TessVertex v{p.x, p.y, front, 0.0, 0.0, 1.0, 0.0, 0.0};
            if (mode == TESS_MAP_WHOLE_TEXT) {
                // glyphOffset shifts the glyph's x into the coordinates of the text box; y is used
                // as it is.
                v.u = tessMapUnit(p.x + glyphOffset, textMinX, textMaxX);
                // v runs from -1 at the lower edge of the box to 0 at the upper edge.
                v.v = -(1.0 - tessMapUnit(p.y, textMinY, textMaxY));
            } else {
                v.u = tessMapUnit(p.x, gMinX, gMaxX);
                v.v = -(1.0 - tessMapUnit(p.y, gMinY, gMaxY));
            }
            vertices.push_back(v);
        }
    }

    gluTessBeginPolygon(tess, this);
    // Counts on across contours, matching the order in which the front vertices were appended.
    // Crossings are added behind them and do not disturb it.
    std::size_t number = 0;
    for (const GlyphContour &c : gc.contours) {
        gluTessBeginContour(tess);
        for (std::size_t k = 0; k < c.size(); ++k, ++number) {
            /* The tessellator copies the coordinates at once. */
            GLdouble coords[3] = {vertices[number].x, vertices[number].y, vertices[number].z};
            gluTessVertex(tess, coords, numberToData(number));
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);

    /* Drop slivers: triangles whose corners share their x or their y. */
    std::vector<uint32_t> kept;
    kept.reserve(capIndices.size());
    for (std::size_t t = 0; t + 2 < capIndices.size(); t += 3) {
        const TessVertex &a = vertices[capIndices[t]];
        const TessVertex &b = vertices[capIndices[t + 1]];
        const TessVertex &c = vertices[capIndices[t + 2]];
        // Such a triangle has no area. The comparison is exact, so a merely thin triangle stays.
        if (sameX(a, b, c) || sameY(a, b, c))
            continue;
        kept.insert(kept.end(), {capIndices[t], capIndices[t + 1], capIndices[t + 2]});
    }
    capIndices.swap(kept);

    /* Back cap: a mirrored copy of every vertex, triangles turned around. */
    const std::size_t n = vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
        TessVertex v = vertices[i];
        v.z = -front;
        v.nz = -v.nz;
        vertices.push_back(v);
    }
    // Fixed before the loop, which appends to the list it reads. With n = 10, front triangle 0, 1,
    // 2 gives back triangle 10, 12, 11, whose reversed order makes it face the other way.
    const std::size_t frontIndexCount = capIndices.size();
    for (std::size_t t = 0; t < frontIndexCount; t += 3) {
        const uint32_t i0 = capIndices[t], i1 = capIndices[t + 1], i2 = capIndices[t + 2];
        capIndices.insert(capIndices.end(),
                          {static_cast<uint32_t>(n + i0), static_cast<uint32_t>(n + i2),
                           static_cast<uint32_t>(n + i1)});
    }

    /* Side walls. */
    std::size_t firstPoint = 0;
    for (const GlyphContour &c : gc.contours) {
        const std::size_t start = vertices.size();
        for (std::size_t k = 0; k < c.size(); ++k) {
            const std::size_t f0 = firstPoint + k;
            const double cosine = cornerCosine(c, k);
            // -0.7071068 is the cosine of 135 degrees. A value outside the range, or not a number,
            // is treated as smooth.
            const bool sharp = cosine >= -0.7071068 && cosine <= 1.0;
            auto appendPair = [&](GlyphPoint normal) {
                // Copies position and texture coordinates from the caps. Locals are needed because
                // push_back may move the vector.
                TessVertex a = vertices[f0];
                TessVertex b = vertices[n + f0];
                a.nx = b.nx = normal.x;
                a.ny = b.ny = normal.y;
                a.nz = b.nz = 0.0;
                vertices.push_back(a);
                vertices.push_back(b);
            };
            // A crease gets two pairs at the same place: this one ends the previous wall with that
            // edge's normal, and the next one starts the following wall. A smooth point shares one
            // pair between both walls.
            if (sharp)
                appendPair(edgeNormal(c, k == 0 ? c.size() - 1 : k - 1));
            appendPair(sharp ? edgeNormal(c, k) : vertexNormal(c, k));
            const std::size_t f = vertices.size();
            // g is the first pair of the next point, which is not appended yet, or the contour's
            // first pair when closing. With start = 40 and three smooth points, the last has f =
            // 46 and g = 40, giving 44, 45, 40 and 40, 45, 41.
            const std::size_t g = (k + 1 < c.size()) ? f : start;
            sideIndices.insert(sideIndices.end(),
                               {static_cast<uint32_t>(f - 2), static_cast<uint32_t>(f - 1),
                                static_cast<uint32_t>(g), static_cast<uint32_t>(g),
                                static_cast<uint32_t>(f - 1), static_cast<uint32_t>(g + 1)});
        }
        firstPoint += c.size();
    }
    return 0;
}
