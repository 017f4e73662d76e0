#pragma once

// An audio file as libsndfile reads it back: what the tests of saved sound share.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QFile>
#include <QString>
#include <vector>

namespace support {

struct Sound {
    SF_INFO info{};  // its format, channels, rate and length; all zero when it cannot be read
    std::vector<float> left, right;
};

inline Sound read_sound(const QString& path) {
    Sound sound;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &sound.info);
    if (file == nullptr) {
        sound.info = {};
        return sound;
    }
    std::vector<float> frames(static_cast<std::size_t>(sound.info.frames) * 2);
    EXPECT_EQ(sf_readf_float(file, frames.data(), sound.info.frames), sound.info.frames);
    sf_close(file);
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
        sound.left.push_back(frames[i]);
        sound.right.push_back(frames[i + 1]);
    }
    return sound;
}

}  // namespace support
