#include "ReceiptSound.h"

#include "receipts/ReceiptAssets.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QSoundEffect>

std::unique_ptr<ReceiptSound> ReceiptSound::load(const QString& name, const QString& type)
{
    const QString folder = QStringLiteral("Sounds");
    std::optional<QByteArray> data = ReceiptAssets::resourceData(name, type, folder);
    const std::optional<QString> path = ReceiptAssets::resourcePath(name, type, folder);
    if (!data || data->isEmpty() || !path)
        return nullptr;
    const QUrl source = path->startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + *path)
                                                           : QUrl::fromLocalFile(*path);
    return std::make_unique<ReceiptSound>(std::move(*data), type, source);
}

ReceiptSound::ReceiptSound(QByteArray data, QString type, QUrl source, QObject* parent)
    : QObject(parent)
    , data_(std::move(data))
    , type_(std::move(type))
    , source_(std::move(source))
{
}

// Stopped and taken apart before the objects they use: the player before its
// output and the buffer it reads.
ReceiptSound::~ReceiptSound()
{
    if (player_)
        player_->stop();
    delete player_;
    delete output_;
    delete buffer_;
    if (effect_)
        effect_->stop();
    delete effect_;
}

bool ReceiptSound::soundServerReachable()
{
    // Qt Multimedia plays through PulseAudio (PipeWire serves the same socket).
    // Without a server there is no output, and asking Qt for its devices would
    // only start the media backend (GStreamer and the PulseAudio client threads)
    // for nothing.
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    for (const QString& socket : { runtime.isEmpty() ? QString() : runtime + QStringLiteral("/pulse/native"),
             QStringLiteral("/run/pulse/native"), QStringLiteral("/var/run/pulse/native") }) {
        if (!socket.isEmpty() && QFileInfo::exists(socket))
            return true;
    }
    return false;
}

bool ReceiptSound::prepare()
{
    if (prepared_)
        return effect_ || player_;
    // Asked again next time: a server or a device may appear later.
    if (!soundServerReachable() || QMediaDevices::audioOutputs().isEmpty())
        return false;
    prepared_ = true;
    if (type_.compare(QStringLiteral("wav"), Qt::CaseInsensitive) == 0) {
        effect_ = new QSoundEffect(this);
        effect_->setVolume(static_cast<float>(volume_));
        effect_->setSource(source_);
        return true;
    }
    buffer_ = new QBuffer(&data_, this);
    buffer_->open(QIODevice::ReadOnly);
    output_ = new QAudioOutput(this);
    output_->setVolume(static_cast<float>(volume_));
    player_ = new QMediaPlayer(this);
    player_->setAudioOutput(output_);
    player_->setSourceDevice(buffer_, QUrl(QStringLiteral("sound.") + type_));
    return true;
}

void ReceiptSound::play()
{
    ++playRequests_;
    if (!prepare())
        return;
    if (effect_) {
        effect_->stop();
        effect_->play();
    } else if (player_) {
        player_->stop();
        player_->setPosition(0);
        player_->play();
    }
}
