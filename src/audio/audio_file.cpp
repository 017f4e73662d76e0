#include "audio/audio_file.h"

#include <sndfile.h>

#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace audio {

struct AudioFile::Impl {
    std::unique_ptr<QSaveFile> file;
    SNDFILE* sound = nullptr;
    // The first failure, after which the file is done for. libsndfile does not report every
    // write the disk refuses (not the header's, rewritten on closing), so each byte's fate is
    // kept here.
    std::optional<QString> failure;
    std::vector<float> frames;  // interleaved, as libsndfile takes them

    void fail(const QString& reason) {
        if (!failure) {
            failure = reason;
        }
    }

    // libsndfile's file operations, on the temporary file.
    static Impl& of(void* data) { return *static_cast<Impl*>(data); }
    static sf_count_t length(void* data) { return of(data).file->size(); }
    static sf_count_t seek(sf_count_t offset, int whence, void* data) {
        QSaveFile& file = *of(data).file;
        const qint64 from = whence == SEEK_CUR ? file.pos() : whence == SEEK_END ? file.size() : 0;
        return file.seek(from + offset) ? file.pos() : -1;
    }
    static sf_count_t read(void*, sf_count_t, void*) {
        return 0;  // nothing is read back from a file being written
    }
    static sf_count_t write(const void* bytes, sf_count_t count, void* data) {
        Impl& self = of(data);
        if (self.failure) {
            return 0;
        }
        const qint64 written = self.file->write(static_cast<const char*>(bytes), count);
        if (written != count) {
            self.fail(self.file->errorString());
            return written > 0 ? written : 0;
        }
        return written;
    }
    static sf_count_t tell(void* data) { return of(data).file->pos(); }

    // Closes libsndfile's side, which writes the header's last word.
    void close_sound() {
        if (sound != nullptr) {
            const int error = sf_close(sound);
            sound = nullptr;
            if (error != SF_ERR_NO_ERROR) {
                fail(QString::fromUtf8(sf_error_number(error)));
            }
        }
    }
};

AudioFile::AudioFile() : impl_(std::make_unique<Impl>()) {}

AudioFile::~AudioFile() {
    impl_->close_sound();
    // QSaveFile removes a temporary file that was never committed.
}

std::optional<QString> AudioFile::open(const QString& path, AudioFormat format, int sample_rate) {
    auto file = std::make_unique<QSaveFile>(path);
    // Unbuffered, so that a refused write fails here rather than at commit, which Qt does not
    // report.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return file->errorString();
    }
    impl_->file = std::move(file);
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = 2;
    // 16-bit PCM in a plain WAV header (a 16-byte fmt chunk of format 1), which every reader
    // opens, or FLAC.
    info.format = (format == AudioFormat::wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
    SF_VIRTUAL_IO io{&Impl::length, &Impl::seek, &Impl::read, &Impl::write, &Impl::tell};
    impl_->sound = sf_open_virtual(&io, SFM_WRITE, &info, impl_.get());
    if (impl_->sound == nullptr) {
        impl_->fail(QString::fromUtf8(sf_strerror(nullptr)));
    } else {
        // Louder than full scale is held there, rather than wrapping round into a crackle.
        sf_command(impl_->sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    if (impl_->failure) {
        impl_->close_sound();
        impl_->file.reset();
    }
    return impl_->failure;
}

std::optional<QString> AudioFile::write(std::span<const float> left, std::span<const float> right) {
    if (impl_->sound == nullptr) {
        impl_->fail(QStringLiteral("the file is not open"));
    }
    if (impl_->failure) {
        return impl_->failure;
    }
    const std::size_t frames = std::min(left.size(), right.size());
    impl_->frames.resize(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        impl_->frames[2 * i] = left[i];
        impl_->frames[2 * i + 1] = right[i];
    }
    const auto count = static_cast<sf_count_t>(frames);
    if (sf_writef_float(impl_->sound, impl_->frames.data(), count) != count) {
        impl_->fail(QString::fromUtf8(sf_strerror(impl_->sound)));
    }
    return impl_->failure;
}

std::optional<QString> AudioFile::finish() {
    impl_->close_sound();
    return impl_->failure;
}

std::optional<QString> AudioFile::commit() {
    if (!impl_->file) {
        impl_->fail(QStringLiteral("the file is not open"));
    }
    if (finish()) {
        impl_->file.reset();
        return impl_->failure;
    }
    // A failed rename removes the temporary file too.
    if (!impl_->file->commit()) {
        impl_->fail(impl_->file->errorString());
    }
    impl_->file.reset();
    return impl_->failure;
}

}  // namespace audio
