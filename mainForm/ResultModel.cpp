/*
 * Serves a result file to a table view through a small cache of decoded blocks. data, lines and
 * widestText all go through blockOf, which seeks to the block's mark, splits its bytes into lines
 * and cells, and replaces the block least recently used once the cache is full. The row count
 * handed to the view grows in steps through canFetchMore and fetchMore, and it also bounds what
 * data and lines return. The cache changes inside const methods without a lock, so calls must stay
 * on one thread.
 */
#include "ResultModel.h"

#include <QFile>

#include <algorithm>
#include <climits>

namespace {

// 16 blocks of 256 rows: a few screens either side of what is shown.
constexpr size_t blocks_kept = 16;

// Judges by the first character, which is enough to choose an alignment: "-7" and "12" go right,
// as does a lone ".", while "chr1" and an empty cell go left.
bool is_number(const QString& text)
{
    return !text.isEmpty() && (text[0].isDigit() || text[0] == QLatin1Char('-') || text == QLatin1String("."));
}

}  // namespace

// shown_ is computed from index_, not from the parameter, which has been moved from by then; this
// needs index_ declared before shown_.
ResultModel::ResultModel(std::unique_ptr<QFile> file, result_file::line_index index, QStringList titles,
                         QObject* parent)
    : QAbstractTableModel(parent), file_(std::move(file)), index_(std::move(index)), titles_(std::move(titles)),
      shown_(int(std::min<qint64>(index_.lines, fetch_rows)))
{
}

// Defined here, where QFile is complete: the header only declares it, and the unique_ptr needs the
// full type to delete it.
ResultModel::~ResultModel() = default;

int ResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shown_;
}

bool ResultModel::canFetchMore(const QModelIndex& parent) const
{
    // Row numbers are ints in Qt, so lines beyond INT_MAX are never offered.
    return !parent.isValid() && shown_ < std::min<qint64>(index_.lines, INT_MAX);
}

void ResultModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // With 200,000 lines the count goes 65,536, 131,072, 196,608 and then 200,000, the last step
    // adding 3,392.
    const int more = int(std::min<qint64>(std::min<qint64>(index_.lines, INT_MAX) - shown_, fetch_rows));
    beginInsertRows({}, shown_, shown_ + more - 1);
    shown_ += more;
    endInsertRows();
}

int ResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(titles_.size());
}

QVariant ResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Block& block = blockOf(index.row());
    // Row 600 is in block 2 at position 88. A block can hold fewer lines than indexed if the file
    // has changed, hence the bounds checks below.
    const size_t at = size_t(index.row() % result_file::lines_per_mark);
    switch (role) {
    case Qt::DisplayRole:
        return at < block.cells.size() ? block.cells[at].value(index.column()) : QString();
    case line_role:
        return at < block.lines.size() ? QString::fromLocal8Bit(block.lines[at]) : QString();
    case Qt::TextAlignmentRole: {
        const bool number = at < block.cells.size() && is_number(block.cells[at].value(index.column()));
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return titles_.value(section);
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;  // the line's number in the file
    return QAbstractTableModel::headerData(section, orientation, role);
}

QByteArray ResultModel::lines(int first, int last) const
{
    QByteArray text;
    // Limited to the rows shown so far. A missing line still adds its line feed, so the text keeps
    // one line per row.
    for (int row = std::max(first, 0); row <= last && row < rowCount(); ++row) {
        const Block& block = blockOf(row);
        const size_t at = size_t(row % result_file::lines_per_mark);
        if (at < block.lines.size())
            text += block.lines[at];
        text += '\n';
    }
    return text;
}

QString ResultModel::widestText(int column) const
{
    QString widest;
    // Scans the whole blocks around both rows, up to 512 rows, and compares characters, not
    // pixels. Without rows, -1 is skipped and block 0 comes back empty.
    for (const int row : {0, rowCount() - 1}) {
        if (row < 0)
            continue;
        for (const QStringList& cells : blockOf(row).cells)
            if (cells.value(column).size() > widest.size())
                widest = cells.value(column);
    }
    return widest;
}

// The reference holds only until the next call, which may move the blocks as kept_ grows or
// overwrite this one.
const ResultModel::Block& ResultModel::blockOf(qint64 row) const
{
    const qint64 number = row / result_file::lines_per_mark;
    ++uses_;
    for (Block& block : kept_)
        if (block.number == number) {
            block.used = uses_;
            return block;
        }
    // Not kept: read it in place of the block asked for longest ago.
    Block* block = nullptr;
    // The block is numbered and emptied before the read, so a failed read leaves an empty block,
    // not another block's rows.
    if (kept_.size() < blocks_kept)
        block = &kept_.emplace_back();
    else
        block = &*std::min_element(kept_.begin(), kept_.end(),
                                   [](const Block& a, const Block& b) { return a.used < b.used; });
    *block = Block{number, {}, {}, uses_};
    if (size_t(number) >= index_.marks.size())
        return *block;
    // The block's bytes as indexed; the file may hold fewer now, or others.
    const qint64 begin = index_.marks[size_t(number)];
    // The last block has no following mark and ends where the indexed bytes end; anything appended
    // since is left out.
    const qint64 end = size_t(number) + 1 < index_.marks.size() ? index_.marks[size_t(number) + 1] : index_.size;
    QByteArray bytes;
    if (end > begin && file_->seek(begin))
        bytes = file_->read(end - begin);
    qsizetype at = 0;
    // The limit matters when the file was rewritten with shorter lines: the same bytes could then
    // hold more than 256.
    while (at < bytes.size() && block->lines.size() < size_t(result_file::lines_per_mark)) {
        qsizetype line_end = bytes.indexOf('\n', at);
        if (line_end < 0)
            line_end = bytes.size();
        QByteArray line = bytes.mid(at, line_end - at);
        block->cells.push_back(QString::fromLocal8Bit(line).split(QLatin1Char(' ')));
        block->lines.push_back(std::move(line));
        at = line_end + 1;
    }
    return *block;
}
