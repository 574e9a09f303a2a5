// The background plane of an instance.
#ifndef KS3D_BACKGROUND_H
#define KS3D_BACKGROUND_H

#include "3dlib.h"

// Builds the two-sided frame-shaped rectangle at depth -10 as the first
// model of the instance (fullAmbient, no texture yet); sets backgroundZ and
// far. 0, or -1 (logged).
int ks3dBuildBackgroundModel(Ks3dInstance *instance);

#endif
