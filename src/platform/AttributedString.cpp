#include "AttributedString.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace talvor::platform {
namespace {

// What decides a font's advances, read from its request. QFont::key() says the same but
// formats it into a string, which cost more than a cached measure saves.
struct FontKey {
    QStringList families;
    QString styleName;
    double pointSize = 0;
    int pixelSize = 0;
    int weight = 0;
    int style = 0;
    int stretch = 0;
    int styleHint = 0;
    int styleStrategy = 0;
    int hinting = 0;
    int capitalization = 0;
    double letterSpacing = 0;
    int letterSpacingType = 0;
    double wordSpacing = 0;
    bool kerning = false;
    bool fixedPitch = false;
    uint resolved = 0;
    bool operator==(const FontKey&) const = default;

    explicit FontKey(const QFont& f)
        : families(f.families()),
          styleName(f.styleName()),
          pointSize(f.pointSizeF()),
          pixelSize(f.pixelSize()),
          weight(f.weight()),
          style(f.style()),
          stretch(f.stretch()),
          styleHint(f.styleHint()),
          styleStrategy(f.styleStrategy()),
          hinting(f.hintingPreference()),
          capitalization(f.capitalization()),
          letterSpacing(f.letterSpacing()),
          letterSpacingType(f.letterSpacingType()),
          wordSpacing(f.wordSpacing()),
          kerning(f.kerning()),
          fixedPitch(f.fixedPitch()),
          resolved(f.resolveMask()) {}
};

// Whether the ten digits from `zero` share one advance in the font: tabular figures, which
// fonts do not kern. Proportional figures may be kerned, even two of the same advance.
bool tabularDigits(const FontKey& key, const QFontMetricsF& metrics, char16_t zero) {
    struct Known {
        FontKey font;
        char16_t zero = 0;
        bool tabular = false;
    };
    thread_local std::array<std::optional<Known>, 4> known;
    thread_local std::size_t next = 0;
    for (const std::optional<Known>& k : known) {
        if (k && k->zero == zero && k->font == key) {
            return k->tabular;
        }
    }
    const double advance = metrics.horizontalAdvance(QChar(zero));
    bool tabular = true;
    for (char16_t digit = 1; digit < 10 && tabular; ++digit) {
        tabular = metrics.horizontalAdvance(QChar(static_cast<char16_t>(zero + digit))) == advance;
    }
    known[next] = Known{key, zero, tabular};
    next = (next + 1) % known.size();
    return tabular;
}

// Whether `after` is `before` with digits replaced by digits of the same tabular set, the
// one change a clock's text makes in most seconds. Such a change moves no other glyph and
// keeps the width.
bool onlyTabularDigitsDiffer(const QString& before, const QString& after, const FontKey& key,
                             const QFontMetricsF& metrics) {
    if (before.size() != after.size()) {
        return false;
    }
    for (qsizetype i = 0; i < after.size(); ++i) {
        const QChar was = before.at(i);
        const QChar is = after.at(i);
        if (was == is) {
            continue;
        }
        if (!was.isDigit() || !is.isDigit()) {
            return false;
        }
        const auto zero = static_cast<char16_t>(is.unicode() - is.digitValue());
        if (was.unicode() - was.digitValue() != zero || !tabularDigits(key, metrics, zero)) {
            return false;
        }
    }
    return true;
}

// Whether each character's glyph stands right of the one before it, in the order of the text
// (drawn left to right): no right-to-left letter or number (Arabic digits reorder with them),
// no embedding, no mark drawn over another glyph, no character of two units.
bool drawnInTextOrder(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        switch (c.direction()) {
            case QChar::DirL:
            case QChar::DirEN:
            case QChar::DirES:
            case QChar::DirET:
            case QChar::DirCS:
            case QChar::DirWS:
            case QChar::DirON:
                return !c.isSurrogate();
            default:
                return false;
        }
    });
}

// The strip measures the same few texts several times a tick (its layout, each item's width,
// the drawing pen), and each measure shapes the text anew: a few recent widths are kept, and
// a text that differs from a kept one only in digits of the same advance takes its width
// without being shaped. Per thread, since fonts may be measured off the main thread too; by
// a key of plain values, so that no font outlives the application in the cache.
double advanceOf(const QString& text, const QFont& font) {
    struct Entry {
        QString text;
        FontKey font;
        double width = 0;
    };
    thread_local std::array<std::optional<Entry>, 16> recent;
    thread_local std::size_t next = 0;
    const FontKey key(font);
    for (const std::optional<Entry>& e : recent) {
        if (e && e->text == text && e->font == key) {
            return e->width;
        }
    }
    const QFontMetricsF metrics(font);
    std::optional<double> width;
    for (std::size_t age = 1; age <= recent.size() && !width; ++age) {
        const std::optional<Entry>& e = recent[(next + recent.size() - age) % recent.size()];
        if (e && e->font == key && onlyTabularDigitsDiffer(e->text, text, key, metrics)) {
            width = e->width;
        }
    }
    if (!width) {
        width = metrics.horizontalAdvance(text);
    }
    recent[next] = Entry{text, key, *width};
    next = (next + 1) % recent.size();
    return *width;
}

}  // namespace

AttributedString::AttributedString(const QString& text, const TextAttributes& attributes) {
    append(text, attributes);
}

void AttributedString::append(const QString& text, const TextAttributes& attributes) {
    if (text.isEmpty()) {
        return;
    }
    text_ += text;
    if (!runs_.empty() && runs_.back().attributes == attributes) {
        runs_.back().text += text;
    } else {
        runs_.push_back({text, attributes});
    }
}

void AttributedString::append(const AttributedString& other) {
    for (const Run& r : other.runs_) {
        append(r.text, r.attributes);
    }
}

void AttributedString::setAttributes(const TextAttributes& attributes, qsizetype start,
                                     qsizetype length) {
    start = std::clamp<qsizetype>(start, 0, text_.size());
    const qsizetype end =
        std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), start, text_.size());
    if (start == end) {
        return;
    }
    std::vector<Run> out;
    qsizetype pos = 0;
    for (const Run& r : runs_) {
        const qsizetype rEnd = pos + r.text.size();
        const qsizetype a = std::clamp(start, pos, rEnd);
        const qsizetype b = std::clamp(end, pos, rEnd);
        if (a > pos) {
            out.push_back({r.text.mid(0, a - pos), r.attributes});
        }
        if (b > a) {
            out.push_back({r.text.mid(a - pos, b - a), attributes});
        }
        if (rEnd > b) {
            out.push_back({r.text.mid(b - pos), r.attributes});
        }
        pos = rEnd;
    }
    runs_ = std::move(out);
    normalize();
}

TextAttributes AttributedString::attributesAtIndex(qsizetype index) const {
    qsizetype pos = 0;
    for (const Run& r : runs_) {
        if (index >= pos && index < pos + r.text.size()) {
            return r.attributes;
        }
        pos += r.text.size();
    }
    return {};
}

void AttributedString::normalize() {
    std::vector<Run> merged;
    for (Run& r : runs_) {
        if (r.text.isEmpty()) {
            continue;
        }
        if (!merged.empty() && merged.back().attributes == r.attributes) {
            merged.back().text += r.text;
        } else {
            merged.push_back(std::move(r));
        }
    }
    runs_ = std::move(merged);
}

namespace {

QFont runFont(const TextAttributes& a, const TextDefaults& d) {
    QFont f = a.font.value_or(d.font);
    if (a.kern != 0.0) {
        f.setLetterSpacing(QFont::AbsoluteSpacing, a.kern);
    }
    return f;
}

// Separable Gaussian blur of all four channels of a premultiplied image.
void blurImage(QImage& image, double sigma) {
    if (sigma < 0.1) {
        return;
    }
    const int radius = static_cast<int>(std::ceil(sigma * 3.0));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(i * i) / (2.0 * sigma * sigma));
        kernel[static_cast<std::size_t>(i + radius)] = w;
        sum += w;
    }
    for (double& w : kernel) {
        w /= sum;
    }
    const int width = image.width();
    const int height = image.height();
    auto pass = [&](bool horizontal) {
        QImage src = image.copy();
        for (int y = 0; y < height; ++y) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                double acc[4] = {0, 0, 0, 0};
                for (int k = -radius; k <= radius; ++k) {
                    const int sx = horizontal ? std::clamp(x + k, 0, width - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + k, 0, height - 1);
                    const QRgb p = reinterpret_cast<const QRgb*>(src.constScanLine(sy))[sx];
                    const double w = kernel[static_cast<std::size_t>(k + radius)];
                    acc[0] += w * qRed(p);
                    acc[1] += w * qGreen(p);
                    acc[2] += w * qBlue(p);
                    acc[3] += w * qAlpha(p);
                }
                out[x] = qRgba(qRound(acc[0]), qRound(acc[1]), qRound(acc[2]), qRound(acc[3]));
            }
        }
    };
    pass(true);
    pass(false);
}

void drawRunText(QPainter& p, const QString& text, const QFont& font, const QColor& color,
                 const QPointF& baseline, double obliqueness) {
    p.save();
    p.setFont(font);
    p.setPen(color);
    if (obliqueness != 0.0) {
        p.translate(baseline);
        p.setTransform(QTransform(1, 0, -obliqueness, 1, 0, 0), true);
        p.drawText(QPointF(0, 0), text);
    } else {
        p.drawText(baseline, text);
    }
    p.restore();
}

void drawShadow(QPainter& p, const QString& text, const QFont& font, const TextShadow& shadow,
                const QPointF& baseline, double obliqueness) {
    const QFontMetricsF fm(font);
    const double margin =
        std::ceil(shadow.blurRadius * 2.0) + 2.0 + std::abs(obliqueness) * fm.ascent();
    const QRectF box(0, 0, advanceOf(text, font) + 2 * margin,
                     fm.ascent() + fm.descent() + 2 * margin);
    const double dpr = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
    QImage layer((box.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::TextAntialiasing);
        drawRunText(lp, text, font, shadow.color, QPointF(margin, margin + fm.ascent()),
                    obliqueness);
    }
    // The original system's blur radius spans about two standard deviations.
    blurImage(layer, shadow.blurRadius * dpr / 2.0);
    const QPointF origin = baseline + QPointF(shadow.offset.x(), -shadow.offset.y()) -
                           QPointF(margin, margin + fm.ascent());
    p.drawImage(origin, layer);
}

}  // namespace

TextMetrics measureAttributedString(const AttributedString& text, const TextDefaults& defaults) {
    TextMetrics m;
    if (text.runs().empty()) {
        const QFontMetricsF fm(defaults.font);
        m.ascent = fm.ascent();
        m.descent = fm.descent();
        return m;
    }
    for (const AttributedString::Run& r : text.runs()) {
        const QFont font = runFont(r.attributes, defaults);
        const QFontMetricsF fm(font);
        m.width += advanceOf(r.text, font);
        m.ascent = std::max(m.ascent, fm.ascent() + r.attributes.baselineOffset);
        m.descent = std::max(m.descent, fm.descent() - r.attributes.baselineOffset);
    }
    return m;
}

std::optional<TextSpan> changedGlyphSpan(const AttributedString& before,
                                         const AttributedString& after,
                                         const TextDefaults& defaults) {
    const auto& was = before.runs();
    const auto& is = after.runs();
    if (was.size() != is.size() || !drawnInTextOrder(after.string())) {
        return std::nullopt;
    }
    std::optional<TextSpan> inked;
    const auto ink = [&inked](double left, double right) {
        inked = inked ? TextSpan{std::min(inked->left, left), std::max(inked->right, right)}
                      : TextSpan{left, right};
    };
    double runStart = 0;
    for (std::size_t r = 0; r < is.size(); ++r) {
        const AttributedString::Run& then = was[r];
        const AttributedString::Run& now = is[r];
        if (!(then.attributes == now.attributes)) {
            return std::nullopt;
        }
        const QFont font = runFont(now.attributes, defaults);
        if (then.text != now.text) {
            // A shadow's blur and a slant's lean reach past the glyph's own box; letter
            // spacing moves each glyph by more than its advance says.
            if (now.attributes.shadow || now.attributes.obliqueness != 0.0 ||
                (font.resolveMask() & QFont::LetterSpacingResolved) != 0) {
                return std::nullopt;
            }
            const QFontMetricsF metrics(font);
            if (!onlyTabularDigitsDiffer(then.text, now.text, FontKey(font), metrics)) {
                return std::nullopt;
            }
            qsizetype first = 0;
            while (then.text.at(first) == now.text.at(first)) {
                ++first;
            }
            qsizetype last = now.text.size() - 1;
            while (then.text.at(last) == now.text.at(last)) {
                --last;
            }
            double pen = runStart + advanceOf(now.text.left(first), font);
            for (qsizetype i = first; i <= last; ++i) {
                if (then.text.at(i) != now.text.at(i)) {
                    for (const QChar c : {then.text.at(i), now.text.at(i)}) {
                        const QRectF box = metrics.boundingRect(c);
                        ink(pen + box.left(), pen + box.right());
                    }
                }
                pen += metrics.horizontalAdvance(now.text.at(i));
            }
        }
        if (r + 1 < is.size()) {
            runStart += advanceOf(now.text, font);
        }
    }
    if (!inked) {
        return TextSpan{};
    }
    // A pixel each side for antialiasing, and for the kerning the digits' neighbours may have
    // (measured apart from them).
    return TextSpan{inked->left - 1.0, inked->right + 1.0};
}

double widthOfString(const QString& text, const QFont& font) {
    return advanceOf(text, font);
}

void drawAttributedString(QPainter& painter, const AttributedString& text, const QPointF& baseline,
                          const TextDefaults& defaults) {
    QPointF pen = baseline;
    const auto& runs = text.runs();
    for (const AttributedString::Run& r : runs) {
        const QFont font = runFont(r.attributes, defaults);
        const QPointF at = pen - QPointF(0, r.attributes.baselineOffset);
        if (r.attributes.shadow) {
            drawShadow(painter, r.text, font, *r.attributes.shadow, at, r.attributes.obliqueness);
        }
        drawRunText(painter, r.text, font, r.attributes.foregroundColor.value_or(defaults.color),
                    at, r.attributes.obliqueness);
        if (&r != &runs.back()) {
            pen.rx() += advanceOf(r.text, font);
        }
    }
}

}  // namespace talvor::platform
