#include "receipts/PaperTexture.h"
#include "receipts/roll/PaperShape.h"
#include "receipts/roll/RollViews.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

// Where the desktop does not composite, the roll's window takes the paper's
// shape at every frame of a slide or a fall. Each cost here is read against the
// baseline of the same run: drawing one frame of a falling receipt, which every
// frame pays anyway.

namespace {

constexpr int receiptHeight = 412;

QPainterPath paper()
{
    return ReceiptPainter::paperOutline(QSizeF(270, receiptHeight), true);
}

// A torn-off receipt falling in a panel, half-way down.
struct Fall {
    Fall()
        : panel(new QWidget)
        , receipt(new QWidget(panel.get()))
    {
        panel->resize(334, 1200);
        receipt->setGeometry(32, 400, 270, receiptHeight);
        QImage picture(270, receiptHeight, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(paper(), Qt::white);
        }
        ghost = new TearOffGhost(QPixmap::fromImage(picture), paper(), receipt, panel.get());
        ghost->fades = false;
        ghost->setProgress(0.5);
    }

    std::unique_ptr<QWidget> panel;
    QWidget* receipt;
    TearOffGhost* ghost;
};

// Baseline: drawing the falling picture once.
void BM_FallFrameDrawn(benchmark::State& state)
{
    Fall fall;
    QImage frame(fall.ghost->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        fall.ghost->render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// A new frame of the fall each time: the ghost keeps its shape for one frame only.
void BM_FallFrameShape(benchmark::State& state)
{
    Fall fall;
    bool later = false;
    for (auto _ : state) {
        fall.ghost->setProgress(later ? 0.51 : 0.5);
        later = !later;
        benchmark::DoNotOptimize(fall.ghost->shape());
    }
}

// The shape of a roll of `n` receipts standing still: kept shapes moved into place.
void BM_RollShape(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        QRegion shape;
        for (int i = 0; i < count; ++i)
            shape += PaperShape::receipt(QSizeF(270, receiptHeight), i > 0).translated(32, i * receiptHeight);
        benchmark::DoNotOptimize(shape);
    }
}

// A receipt size seen for the first time (a change of receipt options).
void BM_FirstReceiptShape(benchmark::State& state)
{
    const QRect bounds(0, 0, 270, receiptHeight);
    for (auto _ : state)
        benchmark::DoNotOptimize(PaperShape::covered(paper(), bounds));
}

} // namespace

BENCHMARK(BM_FallFrameDrawn)->Name("Baseline/FallFrameDrawn")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FallFrameShape)->Name("FallFrameShape")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RollShape)->Name("RollShape")->Arg(3)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstReceiptShape)->Name("FirstReceiptShape")->Unit(benchmark::kMicrosecond);
