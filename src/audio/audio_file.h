#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <span>

namespace audio {

enum class AudioFormat { wav, flac };

// A 16-bit stereo audio file, written with libsndfile into a temporary file beside its path and
// renamed into place by commit(): whatever fails, and a file never committed, leaves no file and
// keeps what was there. Writes go to the disk unbuffered, so that one the disk refuses (full,
// over quota, over a size limit) fails where it happens.
class AudioFile {
public:
    AudioFile();
    // Not committed, the temporary file is removed.
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Creates the temporary file and begins the format's header; the reason on failure.
    [[nodiscard]] std::optional<QString> open(const QString& path, AudioFormat format,
                                              int sample_rate);
    // Appends a frame of each pair of samples; the reason on failure, after which the file is
    // done for. Any thread, one at a time.
    [[nodiscard]] std::optional<QString> write(std::span<const float> left,
                                               std::span<const float> right);
    // Completes the format's header (the length of the data, FLAC's stream information).
    [[nodiscard]] std::optional<QString> finish();
    // Renames the finished file into place.
    [[nodiscard]] std::optional<QString> commit();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace audio
