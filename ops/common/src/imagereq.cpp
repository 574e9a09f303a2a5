// The host's image-file requester on an effect's preference record.
#include <vlmops/opcommon.h>

#include <vlmhost/hosttx.h>

namespace vlmops {

int RunImageRequester(uint8_t *imagePrefs) {
    TxRequest *request = txAllocRequest(0);
    if (!request)
        return -1;
    txSetPrefs(request, imagePrefs);
    txSetTypes(request, 11);
    int r = txRequest(request, 0);
    if (r == 0)
        r = txGetStatus(request) == 1 ? txGetPrefs(request, imagePrefs, TX_PREFS_SIZE) : -1;
    txFreeRequest(request);
    return r;
}

} // namespace vlmops
