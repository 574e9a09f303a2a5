// The dialog window on SDL2: the toolkit's screen as a streaming texture,
// SDL's events as the toolkit's input. Motion events that queue up while a
// preview renders are taken together, so a drag follows the pointer.
#include "dialogwindow.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>

#include <vlmhost/guiscript.h>

namespace vlmrender {

// Looks only at the environment and does not connect, so opening a window can still fail
// afterwards. A variable set to nothing counts as not set, and `why` may be null.
bool displayAvailable(std::string *why) {
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        if (why)
            *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    return true;
}

// Holds the SDL objects and the pointer's state. It is created only after the video subsystem has
// started, because its destructor gives that subsystem back; the pointers may still be null when
// opening stopped halfway.
struct DialogWindow::Impl {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int width = 0, height = 0;
    bool cancelled = false;
    bool held = false; // the left button is down
    int x = 0, y = 0;  // the pointer, in screen pixels
    int dragPictures = 0;
    std::chrono::steady_clock::time_point firstDrag, lastDrag;

    ~Impl() {
        // Taken down in the reverse order of creation: the texture belongs to the renderer, and
        // the renderer to the window.
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // The last subsystem gone: SDL's own connections (D-Bus) close too.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
    }

    // Shows the toolkit's screen, which must have the width and height of the texture. The row
    // length is in bytes, 4 a pixel: 2560 for a width of 640.
    void present(const uint32_t *screen) {
        SDL_UpdateTexture(texture, nullptr, screen, width * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        // Pictures shown while the left button is down are counted and timed, for the drag rate
        // reported at the end.
        if (held) {
            const auto now = std::chrono::steady_clock::now();
            if (dragPictures++ == 0)
                firstDrag = now;
            lastDrag = now;
        }
    }

    // 0 stands for a key the toolkit does not take; translate drops such events.
    static int keyOf(SDL_Keycode k) {
        switch (k) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return GUI_KEY_RETURN;
        case SDLK_ESCAPE:
            return GUI_KEY_ESCAPE;
        case SDLK_LEFT:
            return GUI_KEY_LEFT;
        case SDLK_RIGHT:
            return GUI_KEY_RIGHT;
        case SDLK_UP:
            return GUI_KEY_UP;
        case SDLK_DOWN:
            return GUI_KEY_DOWN;
        case SDLK_HOME:
            return GUI_KEY_HOME;
        case SDLK_END:
            return GUI_KEY_END;
        default:
            return 0;
        }
    }

    // One SDL event as the toolkit's input; false for events it does not take.
    bool translate(const SDL_Event &ev, GuiInput *in) {
        *in = GuiInput{};
        switch (ev.type) {
        case SDL_QUIT:
            // Closing the window and pressing Escape both set this flag, besides passing the event
            // on to the toolkit.
            cancelled = true;
            in->type = GUI_INPUT_CLOSE;
            return true;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                cancelled = true;
                in->type = GUI_INPUT_CLOSE;
                return true;
            }
            return false;
        case SDL_MOUSEMOTION:
            // The position is kept even when the motion itself is dropped, because wheel and key
            // events carry no position here and are given the last one known.
            x = ev.motion.x;
            y = ev.motion.y;
            if (!(ev.motion.state & SDL_BUTTON_LMASK))
                return false;
            in->type = GUI_INPUT_MOTION;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            x = ev.button.x;
            y = ev.button.y;
            in->type = ev.type == SDL_MOUSEBUTTONDOWN ? GUI_INPUT_PRESS : GUI_INPUT_RELEASE;
            // The toolkit's numbers: 1 left, 3 right, and 2 for the middle and any further button.
            in->button = ev.button.button == SDL_BUTTON_LEFT    ? 1
                         : ev.button.button == SDL_BUTTON_RIGHT ? 3
                                                                : 2;
            if (in->button == 1)
                held = ev.type == SDL_MOUSEBUTTONDOWN;
            break;
        case SDL_MOUSEWHEEL:
            if (ev.wheel.y == 0)
                return false;
            in->type = GUI_INPUT_WHEEL;
            // One step an event in the direction turned, however large SDL's count is.
            in->wheel = ev.wheel.y > 0 ? 1 : -1;
            break;
        case SDL_KEYDOWN:
            in->key = keyOf(ev.key.keysym.sym);
            if (!in->key)
                return false;
            if (in->key == GUI_KEY_ESCAPE)
                cancelled = true;
            in->type = GUI_INPUT_KEY;
            break;
        default:
            return false;
        }
        in->x = x;
        in->y = y;
        return true;
    }

    // Shows the screen, then blocks until an event comes that the toolkit takes. Returns 0 with
    // *in filled, or -1 when SDL cannot wait for events.
    int wait(const uint32_t *screen, GuiInput *in) {
        present(screen);
        for (;;) {
            SDL_Event ev;
            if (!SDL_WaitEvent(&ev))
                return -1;
            // The window needs its picture again but the toolkit has nothing to do, so the same
            // pixels are shown once more and the wait goes on.
            if (ev.type == SDL_WINDOWEVENT && (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                               ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                present(screen);
                continue;
            }
            // A drag's queued motions: the latest one stands for them all.
            if (ev.type == SDL_MOUSEMOTION) {
                SDL_Event next;
                // Looks at the head of the queue whatever its type and takes it only if it is a
                // motion. With motion, motion, release, motion waiting, the first two become one
                // and the release stays next, so no motion is moved across a button event.
                while (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) ==
                           1 &&
                       next.type == SDL_MOUSEMOTION)
                    SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
            }
            if (translate(ev, in))
                return 0;
        }
    }

    // The function the toolkit calls for its next input, with the Impl as `user`. A screen of
    // another size is refused, since the texture and its row length were fixed when the window
    // opened.
    static int source(void *user, const uint32_t *screen, int width, int height, GuiInput *in) {
        auto *self = static_cast<Impl *>(user);
        if (width != self->width || height != self->height)
            return -1;
        return self->wait(screen, in);
    }
};

std::unique_ptr<DialogWindow> DialogWindow::open(const std::string &title, int width, int height,
                                                 std::string *error) {
    std::string why;
    if (!displayAvailable(&why)) {
        *error = "cannot open a window: " + why;
        return nullptr;
    }
    // The window's pixels go through X11 or Wayland buffers, never through a
    // GL context of SDL's own: one made current here would keep the
    // renderer's EGL context from becoming current on this thread.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Both hints are set before the window and renderer are created, as SDL reads them then.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->width = width;
    impl->height = height;
    impl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (impl->window)
        impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    // Pointer positions in the toolkit's pixels, however large the window.
    if (impl->renderer && SDL_RenderSetLogicalSize(impl->renderer, width, height) == 0)
        impl->texture = SDL_CreateTexture(impl->renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, width, height);
    // One test covers all three steps: without a window there is no renderer, and without a
    // renderer no texture. The message is copied before impl is destroyed, whose SDL calls could
    // change it.
    if (!impl->texture) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    SDL_SetWindowMinimumSize(impl->window, width / 2, height / 2);
    // The toolkit keeps a bare pointer to the Impl. Moving the unique_ptr into the DialogWindow
    // leaves the object where it is, so the pointer stays good.
    guiSetInputSource(&Impl::source, impl.get());
    return std::unique_ptr<DialogWindow>(new DialogWindow(std::move(impl)));
}

DialogWindow::DialogWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DialogWindow::~DialogWindow() {
    // Takes the source away first; impl_ is destroyed after this body, so the toolkit no longer
    // holds a pointer to it by then.
    guiSetInputSource(nullptr, nullptr);
}

bool DialogWindow::cancelled() const {
    return impl_->cancelled;
}

int DialogWindow::dragPictures() const {
    return impl_->dragPictures;
}

double DialogWindow::dragPicturesPerSecond() const {
    const double seconds =
        std::chrono::duration<double>(impl_->lastDrag - impl_->firstDrag).count();
    // Counts the intervals between pictures: 11 pictures over 0.5 seconds are 10 intervals, 20 a
    // second. Fewer than two pictures, or no time between them, give 0.
    return impl_->dragPictures > 1 && seconds > 0 ? (impl_->dragPictures - 1) / seconds : 0.0;
}

} // namespace vlmrender
