#pragma once

#include "receipts/roll/AudioBackend.h"

#include <QObject>

// Qt Multimedia behind AudioBackend: the library that is loaded on the first sound.
class MediaAudioBackend : public QObject, public AudioBackend {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TilloryAudioBackend_iid)
    Q_INTERFACES(AudioBackend)

public:
    bool hasOutput() override;
    std::unique_ptr<SoundPlayback> sound(const QByteArray* data, const QString& type, const QUrl& source,
                                         double volume) override;
    std::unique_ptr<SoundDecoding> decode(const QByteArray& data) override;
};
