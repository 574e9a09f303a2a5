#include "globemotion.h"

namespace {

// n (n + 1) / 2 in unsigned 32-bit arithmetic.
uint32_t triangle(uint32_t n) {
    return n * (n + 1) / 2;
}

// truncate(percent x f) as a count of positions, at most `limit`; a
// negative or NaN hold counts as none.
uint32_t holdPositions(float percent, float f, uint32_t limit) {
    const float positions = percent * f;
    if (!(positions > 0.0f))
        return 0;
    if (positions >= float(limit))
        return limit;
    return uint32_t(positions);
}

} // namespace

float globeDepth(uint32_t zoom) {
    return -(float(zoom) * 0.202f + 1.3f);
}

int globeTravelAngle(uint32_t start, uint32_t end, uint32_t direction, bool turn) {
    const int s = int(start);
    const int e = int(end);
    int forward, backward;
    if (e > s) {
        forward = e - s;
        backward = -(s - e + 360);
    } else {
        backward = -(s - e);
        forward = e - s + 360;
    }
    // On a tie (both 180) backward when e > s, forward when e < s.
    const int tie = e > s ? backward : forward;
    const int f = forward, b = -backward;
    switch (direction) {
    case 0:
        return f < b ? forward : b < f ? backward : tie;
    case 1:
        return f > b ? forward : b > f ? backward : tie;
    case 2:
        return turn ? forward : backward;
    case 3:
        return turn ? backward : forward;
    default:
        return forward; // tilt values above 3 act as 3, turn values above 3 as 2
    }
}

GlobeMotionPlan globeMotionPlan(const GlobeMotionInput &in, uint32_t length) {
    GlobeMotionPlan plan{};
    const float f = float(length / 3) / 100.0f;
    plan.startHold = holdPositions(in.startHoldPercent, f, length);
    plan.endHold = holdPositions(in.endHoldPercent, f, length - plan.startHold);
    plan.travel = length - plan.startHold - plan.endHold;
    if (plan.travel == 0)
        return plan; // no position travels: the steps stay 0
    const float z0 = globeDepth(in.startZoom);
    const float z1 = globeDepth(in.endZoom);
    const uint32_t steps = triangle(plan.travel);
    plan.zoomStep = steps != 0 ? (z1 - z0) / float(steps) : 0.0f;
    const int tilt = globeTravelAngle(in.startTilt, in.endTilt, in.tiltDirection, false);
    const int turn = globeTravelAngle(in.startTurn, in.endTurn, in.turnDirection, true);
    plan.tiltStep = float(tilt) / float(plan.travel);
    plan.turnStep = float(turn) / float(plan.travel);
    return plan;
}

GlobePose globePoseAt(const GlobeMotionPlan &plan, const GlobeMotionInput &in, uint32_t t) {
    const uint32_t s = plan.startHold;
    const uint32_t travel = plan.travel;
    if (t < s)
        return {float(in.startTilt), float(in.startTurn), globeDepth(in.startZoom)};
    if (t - s < travel) {
        const uint32_t n = t - s;
        GlobePose pose{};
        pose.tilt = float(in.startTilt) + float(n) * plan.tiltStep;
        pose.turn = float(in.startTurn) + float(n) * plan.turnStep;
        if (plan.zoomStep <= 0.0f) {
            // Moving away: starts slowly and speeds up.
            pose.depth = globeDepth(in.startZoom) + plan.zoomStep * float(triangle(n));
        } else {
            // Moving closer: slows down as it arrives.
            const uint32_t m = travel + s - t;
            pose.depth = globeDepth(in.endZoom) - plan.zoomStep * float(triangle(m));
        }
        return pose;
    }
    return {float(in.endTilt), float(in.endTurn), globeDepth(in.endZoom)};
}
