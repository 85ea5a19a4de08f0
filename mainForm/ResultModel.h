// The rows of a result file for the results table, read from the file as
// they are shown: the file stays open read-only, an index of one line offset
// in every result_file::lines_per_mark finds any row, and a few blocks of
// decoded rows around what was shown last are kept, so that a result of
// millions of lines scrolls smoothly in little memory. Lives on the interface
// thread.
#pragma once

#include "ResultFile.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QFile;

class ResultModel : public QAbstractTableModel {
public:
    // The role that gives a row's line as the file holds it, without its line feed.
    static constexpr int line_role = Qt::UserRole;

    // Takes `file`, open for reading, with its index and its columns' titles.
    ResultModel(std::unique_ptr<QFile> file, result_file::line_index index, QStringList titles,
                QObject* parent = nullptr);
    ~ResultModel() override;

    // The rows shown so far: the first fetch_rows, then as many more each time
    // the view scrolls to the last of them, so that a table of millions of
    // rows is set up in a moment rather than a header section for every row.
    int rowCount(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    static constexpr int fetch_rows = 65536;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Rows first to last, each as its line in the file with a line feed. A
    // file changed since it was indexed gives what it holds now: where lines
    // are missing, empty ones.
    QByteArray lines(int first, int last) const;
    // The longest text of a column among the first and the last rows, for its width.
    QString widestText(int column) const;

private:
    struct Block {
        qint64 number = -1;
        std::vector<QByteArray> lines;
        std::vector<QStringList> cells;
        uint64_t used = 0;  // when it was last asked for
    };
    // The block holding `row`, read when it is not kept.
    const Block& blockOf(qint64 row) const;

    std::unique_ptr<QFile> file_;
    result_file::line_index index_;
    QStringList titles_;
    int shown_ = 0;  // rows handed to the view
    mutable std::vector<Block> kept_;
    mutable uint64_t uses_ = 0;
};
