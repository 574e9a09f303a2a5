// Numbered pictures (frame%04d.png) rendered into a hidden folder beside
// them and moved into place only when the whole render succeeded: a render
// that fails or is stopped leaves an earlier sequence as it was.
#ifndef VLMRENDER_FRAMEFOLDER_H
#define VLMRENDER_FRAMEFOLDER_H

#include <string>
#include <vector>

namespace vlmrender {

class StagedFrames {
  public:
    StagedFrames() = default;
    StagedFrames(const StagedFrames &) = delete;
    StagedFrames &operator=(const StagedFrames &) = delete;
    // Removes the folder and what is in it unless committed.
    ~StagedFrames();

    // Makes the hidden folder beside `firstName` (a frame's final name);
    // false with *error naming the folder.
    bool open(const std::string &firstName, std::string *error);
    const std::string &folder() const { return folder_; }
    // Where the frame to be called `finalName` is written meanwhile.
    std::string stagedPath(const std::string &finalName) const;
    // A frame written to stagedPath(finalName).
    void add(const std::string &finalName) { names_.push_back(finalName); }
    // Moves every frame to its final name (replacing what is there), flushes
    // the folders and removes the hidden one.
    bool commit(std::string *error);

  private:
    void removeAll();
    std::string folder_;
    std::vector<std::string> names_;
};

} // namespace vlmrender

#endif
