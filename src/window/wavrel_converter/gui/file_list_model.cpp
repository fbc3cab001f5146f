/*
 * Holds the rows of the recording list and paints them. The model is filled by reset(), after
 * which the setters change single rows and announce the roles they touched, so that attached views
 * repaint. The delegate fetches its values through data() and draws number, name, status and
 * progress bar into columns of fixed width, with the name taking the rest. Painting and tooltips
 * share the name's font and rectangle, so that both agree on whether a name fits.
 */
#include "file_list_model.h"

#include "wavrel_converter/conversion/wav_header.h"
#include "wavrel_converter/run/recording_parts.h"
#include "wavrel_converter/storage/config.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QPainter>
#include <QPen>
#include <QToolTip>

namespace wavrel::gui {

namespace {

using config::Palette;
using config::T;

// Row geometry in logical pixels: columns with their widths and gaps, left to right.
constexpr int ROW_HEIGHT = 30;
constexpr int NUMBER_LEFT = 4, NUMBER_WIDTH = 30, NUMBER_GAP = 6;
// Wide enough for the longest status, "Abgebrochen".
constexpr int STATUS_GAP_BEFORE = 8, STATUS_WIDTH = 84, STATUS_GAP_AFTER = 4;
constexpr int BAR_WIDTH = 90, BAR_HEIGHT = 4, BAR_RIGHT = 8;

// The status of a row before its run reaches it.
constexpr char WAITING[] = "Wartet";

// Joined with a forward slash on every platform, unlike the full path of the row: rel_dir "Tag1"
// and name "a.wav" show as "Tag1/a.wav".
QString display_text(const converter::FileEntry& entry) {
    const QString name = recording_parts::shown_name(entry);
    return entry.rel_dir.isEmpty() ? name : entry.rel_dir + "/" + name;
}

// Set in pixels rather than points, so the text keeps its proportion to the fixed row geometry.
QFont font_of_size(const QFont& base, int pixels) {
    QFont font = base;
    font.setPixelSize(pixels);
    return font;
}

// The room the name gets in a row of the given rectangle.
QRect name_rect(const QRect& r) {
    // Worked out from both edges inwards. A row 400 wide at 0 has right() 399: the bar starts at
    // 301, the status at 213 and the name at 40, which leaves the name 213 - 8 - 40 = 165 pixels.
    const int bar_left = r.right() - BAR_RIGHT - BAR_WIDTH;
    const int status_left = bar_left - STATUS_GAP_AFTER - STATUS_WIDTH;
    const int name_left = r.left() + NUMBER_LEFT + NUMBER_WIDTH + NUMBER_GAP;
    return {name_left, r.top(), status_left - STATUS_GAP_BEFORE - name_left, r.height()};
}

QFont name_font(const QFont& base) {
    return font_of_size(base, 12);
}

void draw_bar(QPainter* painter, const QRectF& track, double fraction) {
    // Outlined, so the empty track stands out from the row as a control's border does.
    painter->setPen(QPen(QColor(T().border), 1));
    painter->setBrush(QColor(T().elevated));
    painter->drawRoundedRect(track, 2, 2);
    painter->setPen(Qt::NoPen);
    if (fraction > 0.0) {
        QRectF fill = track;
        // Capped, so a fraction above 1 cannot draw past the track; 0.5 fills 45 of 90 pixels.
        fill.setWidth(track.width() * std::min(fraction, 1.0));
        painter->setBrush(QColor(T().accent));
        painter->drawRoundedRect(fill, 2, 2);
    }
}

} // namespace

void FileListModel::reset(const QList<converter::FileEntry>& entries) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(entries.size());
    for (const converter::FileEntry& entry : entries) {
        // The header is read now, so that a broken file shows before the run reaches it.
        const QString problem = converter::wav_problem(entry.full_path);
        // The problem goes in twice: as the tooltip, which a run may replace or clear, and as the
        // row's lasting finding.
        rows_.append({QDir::toNativeSeparators(entry.full_path), display_text(entry),
                      problem.isEmpty() ? QString(WAITING) : QString(UNREADABLE),
                      problem.isEmpty() ? &Palette::muted : &Palette::error, 0.0, problem,
                      problem});
    }
    endResetModel();
}

// Counts the findings of reset(), not the status texts, so the number stays right while a run
// rewrites the statuses.
qsizetype FileListModel::unreadable_count() const {
    return std::count_if(rows_.begin(), rows_.end(),
                         [](const Row& row) { return !row.problem.isEmpty(); });
}

// `row` must be a valid row; the setters do not check it. The colour is kept as a role and looked
// up when a view asks for it, so no fixed colour is stored in the row.
void FileListModel::set_status(int row, const QString& text, config::ColourRole color) {
    rows_[row].status = text;
    rows_[row].status_color = color;
    emit dataChanged(index(row), index(row), {StatusRole, StatusColorRole});
}

void FileListModel::set_progress(int row, double fraction) {
    rows_[row].progress = fraction;
    emit dataChanged(index(row), index(row), {ProgressRole});
}

void FileListModel::set_tooltip(int row, const QString& text) {
    rows_[row].tooltip = text;
    emit dataChanged(index(row), index(row), {Qt::ToolTipRole});
}

void FileListModel::set_all_waiting() {
    // An empty list has no first and last index to announce below.
    if (rows_.isEmpty()) {
        return;
    }
    // `problem` is left alone: an unreadable file waits like the others but still counts as
    // unreadable.
    for (Row& row : rows_) {
        row.status = QString(WAITING);
        row.status_color = &Palette::muted;
        row.progress = 0.0;
        row.tooltip.clear();
    }
    emit dataChanged(index(0), index(int(rows_.size()) - 1),
                     {StatusRole, StatusColorRole, ProgressRole, Qt::ToolTipRole});
}

void FileListModel::remove(int row) {
    // The rows must change between the two calls. Unlike a reset, this lets views keep the
    // selection and position of the remaining rows.
    beginRemoveRows(QModelIndex(), row, row);
    rows_.removeAt(row);
    endRemoveRows();
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const Row& row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.display;
    case StatusRole:
        return row.status;
    case StatusColorRole:
        return QColor(T().*row.status_color);
    case ProgressRole:
        return row.progress;
    case Qt::ToolTipRole:
        // An invalid value means no tooltip, as views expect, rather than an empty one.
        return row.tooltip.isEmpty() ? QVariant() : QVariant(row.tooltip);
    case FullPathRole:
        return row.full_path;
    default:
        return {};
    }
}

void FileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The painter is shared with the rows drawn after this one, so its font, pen and brush are put
    // back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (option.state & QStyle::State_Selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(T().btn2));
        painter->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    // The current row of a focused list: where the arrow keys and Delete act.
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(QColor(T().accent), 2));
        painter->setBrush(Qt::NoBrush);
        // Half of the two-pixel pen falls outside the rectangle it follows; moving in by one pixel
        // keeps the frame within the row.
        painter->drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 4, 4);
    }

    const QRect number(r.left() + NUMBER_LEFT, r.top(), NUMBER_WIDTH, r.height());
    const int bar_left = r.right() - BAR_RIGHT - BAR_WIDTH;
    const QRect status(bar_left - STATUS_GAP_AFTER - STATUS_WIDTH, r.top(), STATUS_WIDTH,
                       r.height());
    const QRect name = name_rect(r);

    painter->setFont(font_of_size(option.font, 11));
    painter->setPen(QColor(T().muted));
    // Taken from the position, not stored, so the numbers close up when a row is removed.
    painter->drawText(number, Qt::AlignCenter, QString::number(index.row() + 1));

    painter->setFont(name_font(option.font));
    painter->setPen(QColor(T().text));
    const QString text = index.data(Qt::DisplayRole).toString();
    // Measured with the painter's current font, so the name's font must be set first. Cutting in
    // the middle keeps the start of the folder and the end of the file name visible.
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(text, Qt::ElideMiddle, name.width()));

    painter->setFont(font_of_size(option.font, 11));
    painter->setPen(index.data(FileListModel::StatusColorRole).value<QColor>());
    painter->drawText(status, Qt::AlignCenter, index.data(FileListModel::StatusRole).toString());

    // The half pixel puts the one-pixel outline on whole pixel rows: in a row 32 high at 0,
    // center().y() is 15 and the track runs from 13.5 to 17.5.
    const QRectF track(bar_left, r.center().y() - BAR_HEIGHT / 2.0 + 0.5, BAR_WIDTH, BAR_HEIGHT);
    draw_bar(painter, track, index.data(FileListModel::ProgressRole).toDouble());
    painter->restore();
}

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Reserves about 200 pixels for the name, 434 in all; in a wider row the name gets the
    // surplus.
    return {NUMBER_LEFT + NUMBER_WIDTH + NUMBER_GAP + 200 + STATUS_GAP_BEFORE + STATUS_WIDTH +
                STATUS_GAP_AFTER + BAR_WIDTH + BAR_RIGHT,
            ROW_HEIGHT + 2};
}

} // namespace wavrel::gui

namespace wavrel::gui {

QString FileRowDelegate::tooltip_text(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    const QString name = index.data(Qt::DisplayRole).toString();
    const QFontMetrics metrics(name_font(option.font));
    // The same width that paint() elides to, so the full path is offered for names that do not
    // fit. In the 165 pixels of a row 400 wide, a name of 170 gets it.
    const bool shortened = metrics.horizontalAdvance(name) > name_rect(option.rect).width();
    QStringList lines;
    if (shortened) {
        lines << index.data(FileListModel::FullPathRole).toString();
    }
    if (const QString reason = index.data(Qt::ToolTipRole).toString(); !reason.isEmpty()) {
        lines << reason;
    }
    return lines.join('\n');
}

bool FileRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString text = tooltip_text(option, index);
    if (text.isEmpty()) {
        // Takes away the tip of a row the mouse was on before, which would otherwise linger over
        // this one.
        QToolTip::hideText();
    } else {
        // The rectangle ties the tip to this row: it goes when the mouse leaves it.
        QToolTip::showText(event->globalPos(), text, view, option.rect);
    }
    return true;
}

} // namespace wavrel::gui
