#include "ReceiptSound.h"

#include "receipts/ReceiptAssets.h"

#include "receipts/roll/AudioBackend.h"

#include <QFileInfo>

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

ReceiptSound::~ReceiptSound() = default;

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
        return playback_ != nullptr;
    // Asked again next time: a server or a device may appear later.
    if (!soundServerReachable())
        return false;
    AudioBackend* backend = AudioBackend::shared();
    if (!backend || !backend->hasOutput())
        return false;
    prepared_ = true;
    playback_ = backend->sound(&data_, type_, source_, volume_);
    return playback_ != nullptr;
}

void ReceiptSound::play()
{
    ++playRequests_;
    if (prepare())
        playback_->play();
}
