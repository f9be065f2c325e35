#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtPlugin>

#include <memory>

// The audio stack (Qt Multimedia, the sound server's client and its codecs)
// lives in a library of its own, loaded on the first sound: an application that
// never plays one never maps it.

// One sound, ready to play.
class SoundPlayback {
public:
    virtual ~SoundPlayback() = default;
    // Stops the sound if it plays and plays it again from its start.
    virtual void play() = 0;
};

// A sound being decoded; the event loop moves it on.
class SoundDecoding {
public:
    virtual ~SoundDecoding() = default;
    virtual bool finished() const = 0;
    virtual bool failed() const = 0;
    // Length of what was decoded so far.
    virtual double seconds() const = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Whether the system offers an audio output now.
    virtual bool hasOutput() = 0;
    // `data` holds the sound (a file of `type`, read from `source`) and outlives
    // the playback. WAV plays through a sound effect, compressed audio through a
    // media player.
    virtual std::unique_ptr<SoundPlayback> sound(const QByteArray* data, const QString& type, const QUrl& source,
                                                 double volume)
        = 0;
    // Starts decoding the sound in `data`.
    virtual std::unique_ptr<SoundDecoding> decode(const QByteArray& data) = 0;

    // The backend, its library loaded on the first call; null when it cannot be.
    static AudioBackend* shared();
};

#define TilloryAudioBackend_iid "app.tillory.AudioBackend/1"
Q_DECLARE_INTERFACE(AudioBackend, TilloryAudioBackend_iid)
