#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class SoundPlayback;

// One short sound of the roll, read whole into memory at launch. It is made
// ready to play (see AudioBackend) on the first play and only when the system has
// an audio output, so a machine without audio plays nothing, says nothing and
// never loads the audio stack.
class ReceiptSound : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultVolume = 0.45;

    // The resource "<name>.<type>" in the folder "Sounds"; nothing when the file is
    // missing or unreadable.
    static std::unique_ptr<ReceiptSound> load(const QString& name, const QString& type);
    // A sound from bytes already read (`type` is the file extension).
    ReceiptSound(QByteArray data, QString type, QUrl source, QObject* parent = nullptr);
    ~ReceiptSound() override;

    double volume() const { return volume_; }
    const QString& type() const { return type_; }

    // Stops the sound if it plays and plays it again from its start.
    void play();
    // How often play() was asked for, whether or not audio could be played.
    int playRequests() const { return playRequests_; }

    // Whether a sound server answers here; the media backend is started only then.
    static bool soundServerReachable();

private:
    bool prepare();

    QByteArray data_;
    QString type_;
    QUrl source_;
    double volume_ = defaultVolume;
    int playRequests_ = 0;
    bool prepared_ = false;
    std::unique_ptr<SoundPlayback> playback_;
};
