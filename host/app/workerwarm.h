// A worker's warm-up: while it waits for its orders, a worker loads the
// renderer, makes its GL context and links its shader programs, so that the
// effect's set-up finds them ready.
#ifndef VLMRENDER_WORKERWARM_H
#define VLMRENDER_WORKERWARM_H

#include "vlmhost/session.h"

struct Ks3dInstance;

namespace vlmrender {

// Loads the renderer of the session's operator directory and the GL
// driver it will run on, without making anything: workers forked after it
// find them linked. Best effort: what does not load is loaded by the
// worker as before.
void preloadRenderer(const vlmhost::Session &s);

// Holds a renderer instance of the session's field size (the renderer's
// context lives while any instance does) until release() or the end.
class WarmRenderer {
  public:
    WarmRenderer() = default;
    ~WarmRenderer() { release(); }
    WarmRenderer(const WarmRenderer &) = delete;
    WarmRenderer &operator=(const WarmRenderer &) = delete;

    // Loads the renderer from the session's operator directory and makes an
    // instance of the field size; false (nothing held) when any step fails:
    // the effect's set-up then makes the context itself.
    bool start(const vlmhost::Session &s);
    // Ends the warm-up instance; the context stays with the effect's own.
    void release();

  private:
    Ks3dInstance *instance_ = nullptr;
    void (*exit_)(Ks3dInstance *) = nullptr;
};

} // namespace vlmrender

#endif
