// A desktop window for an effect's dialog: the host toolkit's screen shown
// through SDL2 (X11 or Wayland), the mouse and keyboard handed to the
// toolkit as the user's input.
#ifndef VLMRENDER_DIALOGWINDOW_H
#define VLMRENDER_DIALOGWINDOW_H

#include <memory>
#include <string>

namespace vlmrender {

// Whether a desktop display is there to open a window on (DISPLAY or
// WAYLAND_DISPLAY set and SDL's video reaching it); *why says what is missing.
bool displayAvailable(std::string *why);

class DialogWindow {
  public:
    // Opens the window (width x height, the toolkit's screen) and makes it
    // the toolkit's input source; null with *error on failure.
    static std::unique_ptr<DialogWindow> open(const std::string &title, int width, int height,
                                              std::string *error);
    ~DialogWindow(); // no longer the input source; the window closes
    DialogWindow(const DialogWindow &) = delete;
    DialogWindow &operator=(const DialogWindow &) = delete;

    // The user closed the window or pressed Escape: the dialog is cancelled.
    bool cancelled() const;
    // Pictures shown while the pointer held a slider, and their rate.
    int dragPictures() const;
    double dragPicturesPerSecond() const;

    struct Impl;

  private:
    explicit DialogWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vlmrender

#endif
