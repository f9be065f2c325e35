/*
 * Plays and measures sounds through Qt Multimedia as a loadable AudioBackend plugin. sound() uses
 * a QSoundEffect reading a URL for WAV data, and a QMediaPlayer reading the caller's bytes for any
 * other type. decode() starts a QAudioDecoder at once over its own copy of the bytes. The caller
 * then polls finished(), failed() and seconds() while the decoder's signals fill in the counts.
 */
#include "MediaAudioBackend.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSoundEffect>

#include <map>

namespace {

class EffectPlayback final : public SoundPlayback {
public:
    EffectPlayback(const QUrl& source, double volume)
    {
        effect_.setVolume(static_cast<float>(volume));
        effect_.setSource(source);
    }
    ~EffectPlayback() override { effect_.stop(); }
    void play() override
    {
        // Stopping first makes a replay restart from the beginning.
        effect_.stop();
        effect_.play();
    }

private:
    QSoundEffect effect_;
};

// Members in the order they are needed, so the player, stopped first, goes
// before the output and the buffer it uses.
class PlayerPlayback final : public SoundPlayback {
public:
    // The buffer wraps the caller's byte array in place, so that array has to outlive this
    // playback.
    PlayerPlayback(const QByteArray* data, const QString& type, double volume)
        : buffer_(const_cast<QByteArray*>(data))
    {
        buffer_.open(QIODevice::ReadOnly);
        output_.setVolume(static_cast<float>(volume));
        player_.setAudioOutput(&output_);
        // The URL's extension tells the player the data's type, as the device has no file name.
        player_.setSourceDevice(&buffer_, QUrl(QStringLiteral("sound.") + type));
    }
    ~PlayerPlayback() override { player_.stop(); }
    void play() override
    {
        player_.stop();
        // Stopping and rewinding makes every play start over.
        player_.setPosition(0);
        player_.play();
    }

private:
    QBuffer buffer_;
    QAudioOutput output_;
    QMediaPlayer player_;
};

class MediaDecoding final : public SoundDecoding {
public:
    // data_ is declared before buffer_ and so is constructed first. This gives the buffer a copy
    // the decoder can read for its whole life.
    explicit MediaDecoding(const QByteArray& data)
        : data_(data)
        , buffer_(&data_)
    {
        buffer_.open(QIODevice::ReadOnly);
        // The connections use the decoder as context, so none can fire after it is destroyed.
        // Chunks without a valid sample rate are skipped.
        QObject::connect(&decoder_, &QAudioDecoder::bufferReady, &decoder_, [this] {
            const QAudioBuffer chunk = decoder_.read();
            if (chunk.isValid() && chunk.format().sampleRate() > 0)
                frames_[chunk.format().sampleRate()] += chunk.frameCount();
        });
        QObject::connect(&decoder_, &QAudioDecoder::finished, &decoder_, [this] { finished_ = true; });
        QObject::connect(&decoder_, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), &decoder_,
                         [this] { failed_ = true; });
        decoder_.setSourceDevice(&buffer_);
        decoder_.start();
    }
    ~MediaDecoding() override { decoder_.stop(); }

    bool finished() const override { return finished_; }
    bool failed() const override { return failed_; }
    // Frames are counted per sample rate and divided once, so the length is
    // exact rather than a sum of rounded pieces.
    double seconds() const override
    {
        double seconds = 0;
        // For example, 44100 frames at 44100 Hz plus 24000 frames at 48000 Hz give 1.5 seconds.
        for (const auto& [rate, count] : frames_)
            seconds += double(count) / rate;
        return seconds;
    }

private:
    QByteArray data_;
    QBuffer buffer_;
    std::map<int, qint64> frames_;
    bool finished_ = false;
    bool failed_ = false;
    QAudioDecoder decoder_; // last, so it goes first
};

} // namespace

bool MediaAudioBackend::hasOutput()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

std::unique_ptr<SoundPlayback> MediaAudioBackend::sound(const QByteArray* data, const QString& type, const QUrl& source,
                                                        double volume)
{
    // The match is case-insensitive, so "WAV" and "wav" both take the sound-effect path.
    if (type.compare(QStringLiteral("wav"), Qt::CaseInsensitive) == 0)
        return std::make_unique<EffectPlayback>(source, volume);
    return std::make_unique<PlayerPlayback>(data, type, volume);
}

std::unique_ptr<SoundDecoding> MediaAudioBackend::decode(const QByteArray& data)
{
    return std::make_unique<MediaDecoding>(data);
}
