// The globe's motion from the start to the end position: holds, travel
// steps and the pose at each position of the effect.
#pragma once

#include <cstdint>

// The positions a motion plan is made from (the fields of the settings).
struct GlobeMotionInput {
    uint32_t startZoom, startTilt, startTurn;
    float startHoldPercent;
    uint32_t endZoom, endTilt, endTurn;
    float endHoldPercent;
    uint32_t tiltDirection, turnDirection;
};

// Holds and steps for one effect length.
struct GlobeMotionPlan {
    uint32_t startHold, endHold, travel; // S, E and T in positions
    float tiltStep, turnStep;            // degrees per position
    float zoomStep;                      // depth change of the first travel step
};

struct GlobePose {
    float tilt, turn, depth;
};

// Distance of the globe's centre for a zoom value: zoom 0 is 1.3 units in
// front of the camera, zoom 100 21.5 units, just before the background.
float globeDepth(uint32_t zoom);

// Degrees the tilt (turn false) or turn (turn true) runs from start to end
// for a direction value: 0 the shorter way, 1 the longer way; for the tilt
// 2 always backward, 3 (and above) always forward; for the turn 2 (and
// above 3) always forward, 3 always backward.
int globeTravelAngle(uint32_t start, uint32_t end, uint32_t direction, bool turn);

// The plan for an effect of `length` positions. Holds are percent of one
// third of the effect; holds that together exceed the effect are cut to
// it, and a plan without travel has steps of 0.
GlobeMotionPlan globeMotionPlan(const GlobeMotionInput &input, uint32_t length);

// The pose at position t: the start pose during the start hold, constant
// turning and accelerated zooming during the travel, the end pose after.
GlobePose globePoseAt(const GlobeMotionPlan &plan, const GlobeMotionInput &input, uint32_t t);
