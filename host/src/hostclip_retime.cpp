// Source frames by time: a clip of any rate (or of an uneven pace, as phones
// record) seen at the output's rate. Frame n of the output shows the source
// frame nearest in time to n / rate (rounded times in files cannot tip it
// to a neighbour); an interlaced output's later field the one nearest to
// half a frame on.
#include "hostclip_retime.h"

#include <algorithm>
#include <cmath>

namespace vlmhost {

namespace {

class RetimedClip final : public Clip {
  public:
    RetimedClip(std::unique_ptr<Clip> source, int num, int den, bool interlaced, bool bottomFirst)
        : source_(std::move(source)), num_(num), den_(den), interlaced_(interlaced),
          bottomFirst_(bottomFirst) {
        setFit(source_->fit()); // the source places its pictures; the store reads it here
        const double period = static_cast<double>(den) / num;
        const int n = source_->frameCount();
        times_.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            times_[static_cast<size_t>(k)] = source_->frameTime(k);
        const double frames = std::ceil(source_->duration() / period - 1e-6);
        count_ = static_cast<int>(std::clamp(frames, 1.0, 10000000.0));
    }

    const std::string &name() const override { return source_->name(); }
    int frameCount() const override { return count_; }
    int width() const override { return source_->width(); }
    int height() const override { return source_->height(); }
    int fpsNum() const override { return num_; }
    int fpsDen() const override { return den_; }
    bool interlaced() const override { return source_->interlaced(); }
    bool topFieldFirst() const override { return source_->topFieldFirst(); }
    int sarNum() const override { return source_->sarNum(); }
    int sarDen() const override { return source_->sarDen(); }
    bool isStill() const override { return source_->isStill(); }
    ColourTags colourTags() const override { return source_->colourTags(); }
    int rotation() const override { return source_->rotation(); }
    bool mirrored() const override { return source_->mirrored(); }

    bool readFrame(int n, OpImage *image, std::string *error) override {
        if (!inside(n, error))
            return false;
        return source_->readFrame(sourceFrame(n, false), image, error);
    }
    bool readField(int n, int field, OpImage *image, std::string *error) override {
        if (!inside(n, error))
            return false;
        const bool later = interlaced_ && ((field & 1) != 0) != bottomFirst_;
        return source_->readField(sourceFrame(n, later), field, image, error);
    }

  private:
    bool inside(int n, std::string *error) const {
        if (n >= 0 && n < count_)
            return true;
        if (error)
            *error = name() + ": no frame " + std::to_string(n) + " (the clip has " +
                     std::to_string(count_) + " at the output's rate)";
        return false;
    }

    // The source frame nearest in time to output frame n (or to its later
    // field); of two as near, the earlier.
    int sourceFrame(int n, bool laterField) const {
        const double t = (n + (laterField ? 0.5 : 0.0)) * den_ / num_;
        const auto after = std::upper_bound(times_.begin(), times_.end(), t);
        if (after == times_.begin())
            return 0;
        const auto before = after - 1;
        // Nearer by a microsecond: times that tie stay tied in floating point.
        const auto nearest =
            after != times_.end() && *after - t < t - *before - 1e-6 ? after : before;
        return static_cast<int>(nearest - times_.begin());
    }

    std::unique_ptr<Clip> source_;
    int num_, den_;
    bool interlaced_, bottomFirst_;
    std::vector<double> times_;
    int count_ = 1;
};

} // namespace

bool needsRetiming(const Clip &clip, int num, int den) {
    if (num <= 0 || den <= 0)
        return false;
    return clip.variableRate() || static_cast<long long>(clip.fpsNum()) * den !=
                                      static_cast<long long>(num) * clip.fpsDen();
}

std::unique_ptr<Clip> retimeClip(std::unique_ptr<Clip> clip, int num, int den, bool interlaced,
                                 bool bottomFirst) {
    if (!clip || num <= 0 || den <= 0)
        return clip;
    return std::make_unique<RetimedClip>(std::move(clip), num, den, interlaced, bottomFirst);
}

} // namespace vlmhost
