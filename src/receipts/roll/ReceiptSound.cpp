#include "ReceiptSound.h"

#include "receipts/ReceiptAssets.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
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

ReceiptSound::~ReceiptSound() = default;

bool ReceiptSound::prepare()
{
    if (prepared_)
        return effect_ || player_;
    if (QMediaDevices::audioOutputs().isEmpty())
        return false; // asked again next time: a device may appear later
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
