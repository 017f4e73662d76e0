#include "ui/piano/piano_keyboard.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <array>
#include <utility>

#include "theory/naming.h"

namespace ui {
namespace {

// The letter row, C to B; these keys sit in the same places on Japanese and US layouts.
constexpr std::array<int, 12> LETTER_KEYS{Qt::Key_A, Qt::Key_W, Qt::Key_S, Qt::Key_E,
                                          Qt::Key_D, Qt::Key_F, Qt::Key_T, Qt::Key_G,
                                          Qt::Key_Y, Qt::Key_H, Qt::Key_U, Qt::Key_J};

// The note of a letter: the row plays the octave from middle C on every keyboard.
std::optional<int> letter_note(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return std::nullopt;  // shortcuts are not notes
    }
    for (std::size_t semitone = 0; semitone < LETTER_KEYS.size(); ++semitone) {
        if (LETTER_KEYS[semitone] == event.key()) {
            return BASE_NOTE + static_cast<int>(semitone);
        }
    }
    return std::nullopt;
}

QRectF qt_rect(const Rect& r) {
    return QRectF(QPointF(r.x1, r.y1), QPointF(r.x2, r.y2));
}

}  // namespace

PianoKeyboard::PianoKeyboard(QWidget* parent, KeyRange range, Mode mode)
    : QWidget(parent),
      mode_(mode),
      layout_(range),
      label_images_(static_cast<std::size_t>(layout_.key_count())) {
    setFocusPolicy(played() ? Qt::StrongFocus : Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent covers every pixel
}

std::optional<KeyId> PianoKeyboard::find_key(double x, double y) const {
    return layout_.find_key(x, y);
}

QColor PianoKeyboard::key_color(KeyId id) const {
    const bool down = is_down(id) || is_lit(id);
    if (layout_.is_white(id)) {
        return down ? WHITE_KEY_DOWN_COLOR : QColor(Qt::white);
    }
    return down ? BLACK_KEY_DOWN_COLOR : QColor(Qt::black);
}

std::vector<int> PianoKeyboard::notes_of(const Keys& keys) const {
    std::vector<int> notes;
    for (KeyId id = 0; id < layout_.key_count(); ++id) {
        if (keys.test(static_cast<std::size_t>(id))) {
            notes.push_back(layout_.key_id_to_note(id));
        }
    }
    return notes;
}

// Sets `keys` to those of `notes` in the range, repainting the keys that change.
void PianoKeyboard::set_keys(Keys& keys, std::span<const int> notes) {
    Keys next;
    for (int note : notes) {
        if (const std::optional<KeyId> id = layout_.key_of(note)) {
            next.set(static_cast<std::size_t>(*id));
        }
    }
    const Keys changed = next ^ keys;
    keys = next;
    for (KeyId id = 0; id < layout_.key_count(); ++id) {
        if (changed.test(static_cast<std::size_t>(id))) {
            repaint_key(id);
        }
    }
}

void PianoKeyboard::light(std::span<const int> notes) {
    set_keys(lit_, notes);
    // A screen reader reads which notes are lit.
    QStringList names;
    for (const int note : lit_notes()) {
        names << QString::fromStdString(theory::note_name(note));
    }
    setAccessibleDescription(names.join(QLatin1Char(' ')));
}

void PianoKeyboard::mark_targets(std::span<const int> notes) {
    set_keys(targets_, notes);
}

void PianoKeyboard::press_key(KeyId id) {
    current_notes.set(static_cast<std::size_t>(id));
    repaint_key(id);
    emit note_on(layout_.key_id_to_note(id));
}

void PianoKeyboard::release_key(KeyId id) {
    current_notes.reset(static_cast<std::size_t>(id));
    repaint_key(id);
    emit note_off(layout_.key_id_to_note(id));
}

void PianoKeyboard::release_if_down(KeyId id) {
    if (is_down(id)) {
        release_key(id);
    }
}

void PianoKeyboard::release_all() {
    mouse_key_.reset();
    letter_keys_.clear();
    for (KeyId id = 0; id < layout_.key_count(); ++id) {
        release_if_down(id);
    }
}

void PianoKeyboard::repaint_key(KeyId id) {
    // The outline is drawn across the rectangle's edge.
    update(qt_rect(layout_.rect(id)).toAlignedRect().adjusted(-2, -2, 2, 2));
}

void PianoKeyboard::draw_keys(int width, int height) {
    // Keys that are down stay down: their identity does not change with the size.
    layout_ = KeyboardLayout(width, height, layout_.range());
    render_labels();
    update();
}

void PianoKeyboard::render_labels() {
    const qreal ratio = devicePixelRatioF();
    for (KeyId id = 0; id < layout_.key_count(); ++id) {
        const Label& label = layout_.label(id);
        LabelImage& cached = label_images_[static_cast<std::size_t>(id)];
        if (label.point_size <= 0) {  // too small to read: not drawn
            cached = {};
            continue;
        }
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(label.point_size);
        const QString text = QString::fromUtf8(label.text);
        const QFontMetricsF metrics(font, this);
        // Room around the text box for glyphs that overhang their advance.
        const qreal margin = metrics.height() / 2;
        const QSizeF size(metrics.horizontalAdvance(text) + 2 * margin,
                          metrics.height() + 2 * margin);

        cached.image = QImage((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        cached.image.setDevicePixelRatio(ratio);
        cached.image.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
        cached.image.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
        cached.image.fill(Qt::transparent);
        QPainter painter(&cached.image);
        painter.setFont(font);
        painter.setPen(label.white_text ? Qt::white : Qt::black);
        painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, text);
        cached.top_left = QPointF(label.x - size.width() / 2, label.y - size.height() / 2);
    }
}

void PianoKeyboard::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!layout_.drawn()) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    // The white keys tile the whole canvas, so there is no background to clear first. Only the
    // keys the repaint reaches are drawn; an outline is filled rather than stroked, which costs
    // a fraction of it.
    const QRect area = event->rect();
    const auto draw = [&](KeyId id, qreal outline) {
        const QRectF key = qt_rect(layout_.rect(id));
        const qreal half = outline / 2;
        const QRectF outer = key.adjusted(-half, -half, half, half);
        if (!outer.intersects(area)) {
            return;
        }
        // Each pixel once: the face, then the four strips of the outline around it.
        const QRectF face = key.adjusted(half, half, -half, -half);
        painter.fillRect(face, key_color(id));
        painter.fillRect(QRectF(outer.left(), outer.top(), outer.width(), outline), Qt::black);
        painter.fillRect(QRectF(outer.left(), face.bottom(), outer.width(), outline), Qt::black);
        painter.fillRect(QRectF(outer.left(), face.top(), outline, face.height()), Qt::black);
        painter.fillRect(QRectF(face.right(), face.top(), outline, face.height()), Qt::black);
        if (pressed_look_ && (is_down(id) || is_lit(id))) {
            // Held: the key sinks, its top edge in shadow, which reads without its colour.
            painter.fillRect(QRectF(face.left(), face.top(), face.width(), face.height() * 0.12),
                             layout_.is_white(id) ? QColor(0x99, 0x80, 0x60) : QColor(Qt::black));
        }
        const LabelImage& label = label_images_[static_cast<std::size_t>(id)];
        if (!label.image.isNull()) {
            painter.drawImage(label.top_left, label.image);
        }
        if (targets_.test(static_cast<std::size_t>(id))) {
            // To play: a dot where a finger goes, clear of the black keys and the label.
            const qreal radius = std::min<qreal>(face.width() * 0.38, 8);
            const QPointF centre(face.center().x(), layout_.is_white(id)
                                                        ? face.top() + face.height() * 0.75
                                                        : face.bottom() - face.width() * 0.7);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(layout_.is_white(id) ? TARGET_COLOR : TARGET_ON_BLACK_COLOR);
            painter.drawEllipse(centre, radius, radius);
            painter.restore();
        }
    };
    // White keys first, so the black ones lie on top.
    for (KeyId id : layout_.white_key_ids()) {
        draw(id, 2);
    }
    for (KeyId id : layout_.black_key_ids()) {
        draw(id, 1);
    }
}

void PianoKeyboard::resizeEvent(QResizeEvent* event) {
    on_resize(event);
}

void PianoKeyboard::on_resize(QResizeEvent* event) {
    draw_keys(event->size().width(), event->size().height());
}

void PianoKeyboard::mousePressEvent(QMouseEvent* event) {
    on_press(event);
}

void PianoKeyboard::mouseReleaseEvent(QMouseEvent* event) {
    on_release(event);
}

void PianoKeyboard::on_press(QMouseEvent* event) {
    if (!played() || event->button() != Qt::LeftButton) {
        return;
    }
    // A press while a mouse key is still down means its release went elsewhere (a grab broken
    // by a popup or another window): end that key rather than lose track of it.
    if (const std::optional<KeyId> earlier = std::exchange(mouse_key_, std::nullopt)) {
        release_if_down(*earlier);
    }
    const QPoint at = event->position().toPoint();
    const std::optional<KeyId> id = find_key(at.x(), at.y());
    if (id && !is_down(*id)) {  // a key already sounding is not struck again
        mouse_key_ = id;
        press_key(*id);
    }
}

void PianoKeyboard::on_release(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !mouse_key_) {
        return;
    }
    release_if_down(*std::exchange(mouse_key_, std::nullopt));
}

void PianoKeyboard::keyPressEvent(QKeyEvent* event) {
    const std::optional<int> note = played() ? letter_note(*event) : std::nullopt;
    const std::optional<KeyId> id = note ? layout_.key_of(*note) : std::nullopt;
    if (!id) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat() && !is_down(*id)) {
        letter_keys_[event->key()] = *id;
        press_key(*id);
    }
}

void PianoKeyboard::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) {
        return;
    }
    const auto started = letter_keys_.find(event->key());
    if (started == letter_keys_.end()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    const KeyId id = started->second;
    letter_keys_.erase(started);
    release_if_down(id);
}

void PianoKeyboard::focusOutEvent(QFocusEvent* event) {
    // Without focus the releases of held letters would go elsewhere, and a dialog or another
    // window can swallow the mouse release too: end every note now rather than leave it hanging.
    release_all();
    QWidget::focusOutEvent(event);
}

void PianoKeyboard::hideEvent(QHideEvent* event) {
    release_all();
    QWidget::hideEvent(event);
}

}  // namespace ui
