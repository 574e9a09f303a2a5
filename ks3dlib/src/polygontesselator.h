/* One letter's mesh from its contours: front and back caps triangulated by
   the GLU tessellator, and side walls smooth along curves, creased at corners. */
#ifndef KS3D_POLYGONTESSELATOR_H
#define KS3D_POLYGONTESSELATOR_H

#include <cstdint>
#include <vector>

#include "glyphpolygons.h"

struct TessVertex {
    double x, y, z;    /* position */
    double nx, ny, nz; /* normal */
    double u, v;       /* texture coordinates */
};
static_assert(sizeof(TessVertex) == 64, "TessVertex is 8 doubles");

enum TessMapping {
    TESS_MAP_PER_GLYPH = 0,  /* every letter carries the whole texture */
    TESS_MAP_WHOLE_TEXT = 1, /* one texture spans the text box */
};

class PolygonTesselator {
  public:
    PolygonTesselator() = default;
    PolygonTesselator(const PolygonTesselator &) = delete;
    PolygonTesselator &operator=(const PolygonTesselator &) = delete;
    virtual ~PolygonTesselator();

    /* Builds caps and side walls of depth around z = 0 from the contours of
       one glyph. The text box and glyphOffset are used by TESS_MAP_WHOLE_TEXT.
       0 on success, 1 on failure (logged). */
    int build(double depth, const GlyphContours &contours, int mode, double textMinX,
              double textMinY, double textMaxX, double textMaxY, double glyphOffset);

    std::vector<TessVertex> vertices;
    std::vector<uint32_t> capIndices;  /* 0-based, three per triangle */
    std::vector<uint32_t> sideIndices; /* 0-based, three per triangle */
};

/* Texture coordinate along one axis of a box: (value - low) / (high - low).
   A box without extent on that axis maps everything to its middle, 0.5. */
double tessMapUnit(double value, double low, double high);

#endif
