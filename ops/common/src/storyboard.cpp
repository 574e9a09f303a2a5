// The walk over the storyboard's entries.
#include <vlmops/opcommon.h>
#include <vlmops/storyboard.h>

namespace vlmops {

int FindStoryboardEntry(const OpActionMsg *message, StoryboardMatch matches, void *out) {
    NslSBScene *cursor = nslSBAllocScene();
    if (!cursor) {
        VLMOPS_FAIL();
        return -1;
    }
    if (nslSBGetFirstScene(cursor) == -1) {
        VLMOPS_FAIL();
        nslSBFreeScene(cursor);
        return -1;
    }
    for (;;) {
        NslSBSceneInfo info{};
        nslSBGetSceneInfo(cursor, &info);
        if (matches(info, message, out)) {
            nslSBFreeScene(cursor);
            return 0;
        }
        if (nslSBGetNextScene(cursor, cursor) == -1) {
            VLMOPS_FAIL(); // the storyboard holds no entry of this operator
            nslSBFreeScene(cursor);
            return -1;
        }
    }
}

} // namespace vlmops
