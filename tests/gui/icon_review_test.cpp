// The menu icons (the wizard's and the head office's) as desktop panels show them: the sizes the package installs, rendered from the
// SVG sources by the packaging, on a light and a dark panel. Writes the review sheet
// icon-review.png to the screenshot folder, and checks that the small sizes keep an outline
// that stands out from either panel.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QColor LightPanel(0xef, 0xf0, 0xf1);
const QColor DarkPanel(0x31, 0x36, 0x3b);

QImage Icon(int size, const QString& app = QStringLiteral("org.korvane.Ferrolin")) {
    return QImage(QStringLiteral(ICON_DIR "/%1x%1/apps/%2.png").arg(size).arg(app))
        .convertToFormat(QImage::Format_ARGB32);
}

// The relative luminance of a colour, as the contrast ratio of WCAG uses it.
double Luminance(QRgb rgb) {
    auto channel = [](int c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The pixel as the panel shows it.
QRgb Over(QRgb pixel, const QColor& panel) {
    const int a = qAlpha(pixel);
    auto mix = [a](int top, int bottom) { return (top * a + bottom * (255 - a)) / 255; };
    return qRgb(mix(qRed(pixel), panel.red()), mix(qGreen(pixel), panel.green()),
                mix(qBlue(pixel), panel.blue()));
}

// The icon's outer rings: ring 0 the solid pixels next to the transparent surround (or the
// image's edge), ring 1 the solid pixels just inside it.
std::vector<std::vector<QPoint>> OuterRings(const QImage& icon) {
    const int w = icon.width(), h = icon.height();
    auto solid = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && qAlpha(icon.pixel(x, y)) >= 128;
    };
    std::vector<int> ring(w * h, -1);
    std::vector<std::vector<QPoint>> rings(2);
    for (int depth = 0; depth < 2; ++depth) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (!solid(x, y) || ring[y * w + x] >= 0) continue;
                bool outer = false;
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const int nx = x + d.x(), ny = y + d.y();
                    const bool inside = nx >= 0 && ny >= 0 && nx < w && ny < h;
                    if (depth == 0 ? !solid(nx, ny) : inside && ring[ny * w + nx] == 0)
                        outer = true;
                }
                if (outer) rings[depth].push_back(QPoint(x, y));
            }
        }
        for (const QPoint& p : rings[depth]) ring[p.y() * w + p.x()] = depth;
    }
    return rings;
}

}  // namespace

class IconReviewTest : public QObject {
    Q_OBJECT
private slots:
    void smallSizesStandOutFromThePanel_data();
    void smallSizesStandOutFromThePanel();
    void reviewSheet();
};

void IconReviewTest::smallSizesStandOutFromThePanel_data() {
    QTest::addColumn<QString>("app");
    QTest::addColumn<int>("size");
    QTest::addColumn<QColor>("panel");
    for (const char* app : {"org.korvane.Ferrolin", "org.korvane.Ferrolin.Office"}) {
        for (int size : {16, 22, 24}) {
            QTest::addRow("%s %d px, light panel", app, size) << app << size << LightPanel;
            QTest::addRow("%s %d px, dark panel", app, size) << app << size << DarkPanel;
        }
    }
}

// The shape must read at a glance: one of its two outer rings differs from the panel at least
// as much as the contrast asked of controls (3:1), nearly all the way round. Grey on grey, as a
// light tile with a hairline outline is on a light panel, does not.
void IconReviewTest::smallSizesStandOutFromThePanel() {
    QFETCH(QString, app);
    QFETCH(int, size);
    QFETCH(QColor, panel);
    const QImage icon = Icon(size, app);
    QCOMPARE(icon.size(), QSize(size, size));
    double best = 0;
    for (const std::vector<QPoint>& ring : OuterRings(icon)) {
        if (ring.empty()) continue;
        const auto standsOut = std::count_if(ring.begin(), ring.end(), [&](const QPoint& p) {
            return Contrast(Over(icon.pixel(p), panel), panel.rgb()) >= 3.0;
        });
        best = std::max(best, double(standsOut) / double(ring.size()));
    }
    QVERIFY2(best >= 0.8, qPrintable(QString::number(best)));
}

// Each size as a panel shows it, and enlarged pixel for pixel beside it.
void IconReviewTest::reviewSheet() {
    const int sizes[] = {16, 24, 48};
    const int cell = 96, gap = 16;
    QImage sheet(gap + 6 * (cell + gap), 2 * (cell + 2 * gap), QImage::Format_RGB32);
    QPainter p(&sheet);
    int top = 0;
    for (const QColor& panel : {LightPanel, DarkPanel}) {
        p.fillRect(0, top, sheet.width(), cell + 2 * gap, panel);
        int left = gap;
        for (int size : sizes) {
            const QImage icon = Icon(size);
            QCOMPARE(icon.size(), QSize(size, size));
            p.drawImage(left + (cell - size) / 2, top + gap + (cell - size) / 2, icon);
            left += cell + gap;
        }
        for (int size : sizes) {
            const QImage big = Icon(size).scaled(cell, cell, Qt::KeepAspectRatio,
                                                 Qt::FastTransformation);
            p.drawImage(left, top + gap, big);
            left += cell + gap;
        }
        top += cell + 2 * gap;
    }
    p.end();
    QVERIFY(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    QVERIFY(sheet.save(QStringLiteral(SCREENSHOT_DIR "/icon-review.png")));
}

QTEST_GUILESS_MAIN(IconReviewTest)
#include "icon_review_test.moc"
