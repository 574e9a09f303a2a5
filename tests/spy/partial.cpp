// A renderer that lacks most entry points: binding to it must fail.
#include <ks3dlib.h>

extern "C" KS3D_API Ks3dInstance *ks3dInit(int, int, int, int) {
    return nullptr;
}
extern "C" KS3D_API void ks3dExit(Ks3dInstance *) {}
