// What the effect suites share: the spy renderer's record, the framework's
// error log of an effect, settings fields by schema name, a host session
// with an effect loaded from the spy's operator directory, and the pixels
// and PNG files of pictures. Header only: a suite includes it and defines
// VLM_SPY_KVOPS; the PNG helpers need libpng.
#ifndef VLM_TESTS_COMMON_EFFECTTEST_H
#define VLM_TESTS_COMMON_EFFECTTEST_H

#include "../spy/spy.h"

#include <gtest/gtest.h>
#include <png.h>
#include <vlmhost/hostgfx.h>
#include <vlmhost/logger.h>
#include <vlmhost/session.h>

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vlmtest {

// The spy library, opened beside the plug-in (the same loaded object).
class Spy {
  public:
    Spy() {
        const std::string path = std::string(VLM_SPY_KVOPS) + "/transition/ks3dlib.so";
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            return;
        count_ = reinterpret_cast<SpyCountFn>(dlsym(handle_, "spyCount"));
        get_ = reinterpret_cast<SpyGetFn>(dlsym(handle_, "spyGet"));
        clear_ = reinterpret_cast<SpyClearFn>(dlsym(handle_, "spyClear"));
        fail_ = reinterpret_cast<SpyFailFn>(dlsym(handle_, "spyFail"));
    }
    bool ok() const { return count_ && get_ && clear_ && fail_; }
    void clear() { clear_(); }
    void fail(const char *name, int times) { fail_(name, times); }
    std::vector<SpyCall> calls(const char *name = nullptr) const {
        std::vector<SpyCall> out;
        const int n = count_();
        for (int i = 0; i < n; ++i) {
            SpyCall c{};
            get_(i, &c);
            if (!name || std::strcmp(c.name, name) == 0)
                out.push_back(c);
        }
        return out;
    }

  private:
    void *handle_ = nullptr;
    SpyCountFn count_ = nullptr;
    SpyGetFn get_ = nullptr;
    SpyClearFn clear_ = nullptr;
    SpyFailFn fail_ = nullptr;
};

// The errors the plug-ins logged from `source` ("src\\vlmtiles1").
inline int ErrorsFrom(const char *source) {
    int n = 0;
    for (int i = 0; i < vlmhostLogCount(); ++i) {
        VlmLogEntry e{};
        vlmhostLogEntry(i, &e);
        if (e.level == LOG_LEVEL_ERROR && e.source && std::strcmp(e.source, source) == 0 &&
            e.module == 0x5790000)
            ++n;
    }
    return n;
}

// The log source of an effect: "src\\" and its name in lower case.
inline std::string EffectSource(std::string name) {
    for (char &c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return "src\\" + name;
}

// A settings field of the operator by its schema name; a failure (and a
// dummy) when the schema has none.
template <typename T> T &SettingsField(vlmhost::Operator &op, const char *name, int element = 0) {
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f)
        if (std::strcmp(f->name, name) == 0 && f->place == SCHEMA_SETTINGS)
            return *reinterpret_cast<T *>(op.settings() + f->offset +
                                          std::size_t(element) * f->size);
    ADD_FAILURE() << "no settings field " << name;
    static T dummy{};
    return dummy;
}

// A fixture with a PAL host session on the spy's operator directory, one
// effect loaded, and the spy.
class EffectSessionTest : public ::testing::Test {
  protected:
    // Opens the session with `effect` loaded; the log is cleared and not
    // echoed.
    void OpenSession(const std::string &effect) {
        setenv("KVOPS", VLM_SPY_KVOPS, 1);
        vlmhostLogSetEcho(0);
        vlmhostLogClear();
        session_ = std::make_unique<vlmhost::Session>();
        ASSERT_TRUE(session_->setFormat("pal"));
        session_->setOperatorDir(VLM_SPY_KVOPS);
        std::string error;
        op_ = session_->loadOperator(effect, &error);
        ASSERT_TRUE(op_) << error;
    }
    // Adds the clips (host clip names such as pattern:bars) and a scene of the first
    // `frames` frames of each, appended to the storyboard in that order.
    void AppendScenes(const std::vector<std::string> &clips, int frames,
                      std::vector<int> *clipIds = nullptr,
                      std::vector<uint32_t> *sceneIds = nullptr) {
        std::string error;
        std::vector<int> ids;
        for (const std::string &clip : clips) {
            ids.push_back(session_->addClip(clip, &error));
            ASSERT_GE(ids.back(), 0) << error;
        }
        std::vector<uint32_t> scenes;
        for (int id : ids) {
            scenes.push_back(session_->addScene(id, 0, frames, &error));
            ASSERT_NE(scenes.back(), 0u) << error;
        }
        for (std::size_t i = 0; i < scenes.size(); ++i)
            ASSERT_EQ(session_->appendEntry(scenes[i]), int(i));
        if (clipIds)
            *clipIds = ids;
        if (sceneIds)
            *sceneIds = scenes;
    }
    void TearDown() override {
        spy_.fail("", 0);
        op_.reset();
        session_.reset();
        setenv("KVOPS", VLM_SPY_KVOPS, 1);
    }

    // A settings field by its schema name.
    template <typename T> T &Field(const char *name, int element = 0) {
        return SettingsField<T>(*op_, name, element);
    }

    std::unique_ptr<vlmhost::Session> session_;
    std::unique_ptr<vlmhost::Operator> op_;
    Spy spy_;
};

// The RGB of a pixel of a packed image.
inline void Rgb(const OpImage &image, int x, int y, int rgb[3]) {
    const auto *px = reinterpret_cast<const uint32_t *>(image.planes[0]);
    const uint32_t word = hgYUV2RGB(px[y * (image.bytesPerRow / 4) + x]);
    rgb[0] = int(word >> 24);
    rgb[1] = int((word >> 16) & 0xFF);
    rgb[2] = int((word >> 8) & 0xFF);
}

// Share of the pixels of a packed image (leaving out a 4-pixel border) that
// are plainly red (or plainly blue).
inline double Share(const OpImage &image, bool red) {
    int hits = 0, all = 0;
    for (int y = 4; y < image.height - 4; ++y)
        for (int x = 4; x < image.width - 4; ++x) {
            int c[3];
            Rgb(image, x, y, c);
            hits += red ? (c[0] > 150 && c[2] < 60) : (c[2] > 150 && c[0] < 60);
            ++all;
        }
    return double(hits) / all;
}

// Writes a packed image as an RGB PNG; false on failure.
inline bool WritePng(const OpImage &image, const std::string &path) {
    std::vector<uint8_t> rgb(std::size_t(image.width) * std::size_t(image.height) * 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            int c[3];
            Rgb(image, x, y, c);
            uint8_t *out = &rgb[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 3];
            for (int k = 0; k < 3; ++k)
                out[k] = uint8_t(c[k]);
        }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// An RGB picture read from a PNG file.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Reads a PNG file as RGB; false (and an empty picture) when it cannot be
// read.
inline bool ReadPng(const std::string &path, Picture &out) {
    out = Picture{};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    out.width = image.width;
    out.height = image.height;
    if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0)
        return true;
    out = Picture{};
    return false;
}

// Share of the pixels of every other row of a picture (from `first`),
// leaving out a 2-pixel border, that are plainly red (or plainly blue).
inline double Share(const Picture &p, unsigned first, bool red) {
    int hits = 0, all = 0;
    for (unsigned y = first + 2; y + 2 < p.height; y += 2)
        for (unsigned x = 2; x + 2 < p.width; ++x) {
            const uint8_t *c = &p.rgb[(std::size_t(y) * p.width + x) * 3];
            const int r = c[0], b = c[2];
            hits += red ? (r > 150 && b < 60) : (b > 150 && r < 60);
            ++all;
        }
    return all ? double(hits) / all : 0.0;
}

} // namespace vlmtest

#endif
