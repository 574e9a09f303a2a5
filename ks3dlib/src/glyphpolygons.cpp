/*
 * Flattens a FreeType outline into closed polygons and works out normals and corner angles on
 * them. FT_Outline_Decompose walks the outline and calls the segment callbacks, which share the
 * pen position, the current contour and the open flag in the GlyphContours record passed as their
 * user pointer. A contour is stored when the next one starts, and the last one after the walk;
 * decomposeOutline then drops the repeated closing points and settles the direction. The normal
 * and angle functions expect such finished contours and join the last point to the first by
 * wrapping the index.
 */
#include "glyphpolygons.h"

#include <algorithm>
#include <cmath>

#include <vlmhost/logger.h>

namespace {

constexpr const char *kSource = "src\\glyphpolygons";
constexpr int kModule = 0x3780000;

GlyphContours *asContours(void *user) {
    return static_cast<GlyphContours *>(user);
}

GlyphPoint toPoint(const FT_Vector *v) {
    // The outline's coordinates are taken as 26.6 fixed point, 64 to the unit: 96 becomes 1.5.
    return GlyphPoint{static_cast<double>(v->x) / 64.0, static_cast<double>(v->y) / 64.0};
}

/* A contour is kept only when it reached 3 points (closing point included). */
void commitCurrent(GlyphContours *gc) {
    // A start, one more point and the closing point just pass with 3, which leaves 2 once
    // decomposeOutline drops the closing one.
    if (gc->open == 1 && gc->current.size() >= 3) {
        gc->contours.push_back(gc->current);
        gc->newCount++;
    }
}

// Moves the pen as well, because the next curve segment takes its start point from there.
void append(GlyphContours *gc, GlyphPoint p) {
    gc->current.push_back(p);
    gc->penX = p.x;
    gc->penY = p.y;
}

int moveTo(const FT_Vector *to, void *user) {
    GlyphContours *gc = asContours(user);
    // At the first move of an outline open is still 0, so nothing is stored.
    commitCurrent(gc);
    gc->open = 0;
    gc->current.clear();
    append(gc, toPoint(to));
    gc->open = 1;
    return 0;
}

int lineTo(const FT_Vector *to, void *user) {
    append(asContours(user), toPoint(to));
    return 0;
}

/* Quadratic segment by forward differencing, parameter step 0.1. */
int conicTo(const FT_Vector *control, const FT_Vector *to, void *user) {
    GlyphContours *gc = asContours(user);
    const GlyphPoint p0{gc->penX, gc->penY};
    const GlyphPoint c = toPoint(control);
    const GlyphPoint p = toPoint(to);
    const GlyphPoint a{p0.x - 2.0 * c.x + p.x, p0.y - 2.0 * c.y + p.y};
    // The curve is p0 + 2t(c - p0) + t²a. step1 is its first difference at t = 0 and step2 the
    // constant second difference. With p0 = 0, c = 0 and p = 1 they are 0.01 and 0.02, giving
    // 0.01, 0.04, 0.09 and so on.
    GlyphPoint step1{2.0 * (c.x - p0.x) * 0.1 + a.x * 0.01, 2.0 * (c.y - p0.y) * 0.1 + a.y * 0.01};
    const GlyphPoint step2{2.0 * a.x * 0.01, 2.0 * a.y * 0.01};
    GlyphPoint point = p0;
    for (int i = 0; i < 9; ++i) {
        point.x += step1.x;
        point.y += step1.y;
        gc->current.push_back(point);
        step1.x += step2.x;
        step1.y += step2.y;
    }
    // The tenth point is the given end itself, so rounding in the sums neither opens the contour
    // nor shifts the pen.
    append(gc, p);
    return 0;
}

/* Cubic segment by forward differencing, parameter step 0.1. */
int cubicTo(const FT_Vector *control1, const FT_Vector *control2, const FT_Vector *to, void *user) {
    GlyphContours *gc = asContours(user);
    const GlyphPoint p0{gc->penX, gc->penY};
    const GlyphPoint c1 = toPoint(control1);
    const GlyphPoint c2 = toPoint(control2);
    const GlyphPoint p = toPoint(to);
    const GlyphPoint k3{-p0.x + 3.0 * c1.x - 3.0 * c2.x + p.x,
                        -p0.y + 3.0 * c1.y - 3.0 * c2.y + p.y};
    const GlyphPoint k2{3.0 * p0.x - 6.0 * c1.x + 3.0 * c2.x, 3.0 * p0.y - 6.0 * c1.y + 3.0 * c2.y};
    const GlyphPoint k1{3.0 * (c1.x - p0.x), 3.0 * (c1.y - p0.y)};
    // k1, k2 and k3 are the factors of t, t² and t³, and the steps are the differences at t = 0.
    // For 0, 0, 0, 1 they are 0.001, 0.006 and 0.006, giving 0.001, 0.008, 0.027.
    GlyphPoint step1{k1.x * 0.1 + k2.x * 0.01 + k3.x * 0.001,
                     k1.y * 0.1 + k2.y * 0.01 + k3.y * 0.001};
    GlyphPoint step2{2.0 * k2.x * 0.01 + 6.0 * k3.x * 0.001,
                     2.0 * k2.y * 0.01 + 6.0 * k3.y * 0.001};
    const GlyphPoint step3{6.0 * k3.x * 0.001, 6.0 * k3.y * 0.001};
    GlyphPoint point = p0;
    for (int i = 0; i < 9; ++i) {
        point.x += step1.x;
        point.y += step1.y;
        gc->current.push_back(point);
        // step1 must take the old step2 before step2 grows, or every point after the first would
        // be wrong.
        step1.x += step2.x;
        step1.y += step2.y;
        step2.x += step3.x;
        step2.y += step3.y;
    }
    append(gc, p);
    return 0;
}

// The contour must not be empty, since size() - 1 would wrap to a huge index.
std::size_t prevIndex(const GlyphContour &c, std::size_t k) {
    return k == 0 ? c.size() - 1 : k - 1;
}
std::size_t nextIndex(const GlyphContour &c, std::size_t k) {
    return k + 1 >= c.size() ? 0 : k + 1;
}

GlyphPoint normalised(double x, double y) {
    const double len = std::sqrt(x * x + y * y);
    // Coinciding points give a zero vector here instead of NaN from a division by zero.
    if (len == 0.0)
        return GlyphPoint{0.0, 0.0};
    return GlyphPoint{x / len, y / len};
}

/* Unit normal on the right of the direction (dx, dy). */
GlyphPoint rightNormal(double dx, double dy) {
    return normalised(dy, -dx);
}

} // namespace

int decomposeOutline(GlyphContours *gc, FT_Outline *outline) {
    gc->newCount = 0;
    gc->open = 0;
    /* TrueType outlines run clockwise around filled areas and are turned
       around below. PostScript outlines already run counter-clockwise; they
       are not reversed in FreeType first, since FT_Outline_Reverse leaves a
       contour that ends in a cubic segment starting on a control point,
       which FT_Outline_Decompose refuses. The flattened polygon is the same. */
    const bool reverse = FT_Outline_Get_Orientation(outline) != FT_ORIENTATION_POSTSCRIPT;

    FT_Outline_Funcs funcs{};
    funcs.move_to = moveTo;
    funcs.line_to = lineTo;
    funcs.conic_to = conicTo;
    funcs.cubic_to = cubicTo;
    funcs.shift = 0;
    funcs.delta = 0;
    // The callbacks always return 0, so a failure comes from FreeType itself. Contours stored
    // before it stay in the record with their closing points.
    if (FT_Outline_Decompose(outline, &funcs, gc) != 0) {
        loggerMessage(4, __LINE__, kSource, kModule, " ");
        return 1;
    }
    commitCurrent(gc);

    // The new contours are the last newCount ones: with 5 stored and 2 new, the loop starts at 3
    // and leaves older ones alone.
    const std::size_t first = gc->contours.size() - static_cast<std::size_t>(gc->newCount);
    for (std::size_t i = first; i < gc->contours.size(); ++i) {
        GlyphContour &c = gc->contours[i];
        c.pop_back(); /* the closing point repeats the first */
        if (reverse)
            std::reverse(c.begin(), c.end());
    }
    gc->committedBefore += gc->newCount;
    return 0;
}

GlyphPoint edgeNormal(const GlyphContour &c, std::size_t k) {
    const GlyphPoint &p = c[k];
    const GlyphPoint &q = c[nextIndex(c, k)];
    return rightNormal(q.x - p.x, q.y - p.y);
}

double cornerCosine(const GlyphContour &c, std::size_t k) {
    const GlyphPoint &p = c[k];
    const GlyphPoint &a0 = c[prevIndex(c, k)];
    const GlyphPoint &b0 = c[nextIndex(c, k)];
    const double ax = a0.x - p.x, ay = a0.y - p.y;
    const double bx = b0.x - p.x, by = b0.y - p.y;
    const double lengths = std::sqrt(ax * ax + ay * ay) * std::sqrt(bx * bx + by * by);
    if (lengths == 0.0)
        return 0.0;
    // An edge that doubles straight back on itself gives 1.
    return (ax * bx + ay * by) / lengths;
}

GlyphPoint vertexNormal(const GlyphContour &c, std::size_t k) {
    const GlyphPoint &p = c[k];
    const GlyphPoint &a = c[prevIndex(c, k)];
    const GlyphPoint &b = c[nextIndex(c, k)];
    const GlyphPoint r1 = rightNormal(p.x - a.x, p.y - a.y);
    const GlyphPoint r2 = rightNormal(b.x - p.x, b.y - p.y);
    // Both normals have unit length, so a long edge counts no more than a short one. At corner (1,
    // 0) between (0, 0) and (1, 1) they are (0, -1) and (1, 0), giving about (0.707, -0.707).
    // Opposite normals cancel to (0, 0).
    return normalised(r1.x + r2.x, r1.y + r2.y);
}
