/* Glyph outlines flattened into closed polygons. */
#ifndef KS3D_GLYPHPOLYGONS_H
#define KS3D_GLYPHPOLYGONS_H

#include <cstddef>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

struct GlyphPoint {
    double x, y;
};

using GlyphContour = std::vector<GlyphPoint>;

/* The contours of one glyph. A fresh record is made for every glyph. */
struct GlyphContours {
    std::vector<GlyphContour> contours; /* finished contours */
    int committedBefore = 0;            /* contours present before the last decomposition */
    int newCount = 0;                   /* contours added by the last decomposition */
    GlyphContour current;               /* the contour being collected */
    int open = 0;                       /* 1 while a contour is being collected */
    double penX = 0.0, penY = 0.0;      /* pen position */
};

/* Flattens outline into contours: lines as they are, conic and cubic segments
   as 10 points each. The finished contours run counter-clockwise around
   filled areas (y up) and clockwise around holes, without a closing point,
   whatever the orientation of the outline. The outline is not changed.
   0 on success, 1 on failure (logged). */
int decomposeOutline(GlyphContours *contours, FT_Outline *outline);

/* Unit right normal of the edge from point k to point k + 1 (outward on a
   counter-clockwise contour); (0, 0) for a zero-length edge. Indices wrap. */
GlyphPoint edgeNormal(const GlyphContour &contour, std::size_t k);

/* Cosine of the angle at point k between the edges to its two neighbours:
   -1 on a straight run, 0 at a right angle; 0 when an edge has no length. */
double cornerCosine(const GlyphContour &contour, std::size_t k);

/* Unit normal at point k averaged from the two edges meeting there. */
GlyphPoint vertexNormal(const GlyphContour &contour, std::size_t k);

#endif
