/*
 * Serves rows from memory through a cursor and gives tests an application object, a scratch folder
 * and the text of finished PDFs. Rows go in with add, and the cursor counts positions among the
 * rows visible at that moment, not among all stored rows. A linked table works that set out again
 * on each read from its master's current value, so nothing has to tell it that the master moved.
 * The end flag is stored, however, and changes only in cursor calls, so a detail needs first()
 * after its master moves.
 */
#pragma once
// A small in-memory table behind the report's data interface; a detail table follows the
// current row of its master as a linked dataset would.

#include "platform/report/ReportData.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace qxtest {

// QApplication keeps referring to argc and argv, so both are static and outlive this call. An
// existing application object is kept, since Qt allows only one.
inline void ensureApp()
{
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char arg0[] = "qxreport_tests";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);  // lives for the whole test program
}

inline QString tempDir()
{
    // Beside the build's other test files when the runner does not say where.
    QString root = qEnvironmentVariable("QX_TEST_TMP");
    // For a program in /build/bin the cleaned result is /build/testtmp/qxreport. Qt needs the
    // application object to know the program's folder, so ensureApp comes first.
    if (root.isEmpty()) root = QCoreApplication::applicationDirPath() + QStringLiteral("/../testtmp");
    const QString dir = QDir::cleanPath(root + QStringLiteral("/qxreport"));
    QDir().mkpath(dir);
    return dir;
}

// A prepared-report file around `payload`, its length and checksum right, as a forger would make it.
inline QByteArray sealedReport(const QByteArray& payload)
{
    QByteArray out("QXINFORM");
    // Append mode keeps the 8-byte mark already in the array. The stream adds 4 and 8 bytes,
    // big-endian, and the hash takes 32, so the payload starts at offset 52.
    QDataStream h(&out, QIODevice::Append);
    h << quint32(2) << quint64(payload.size());
    return out + QCryptographicHash::hash(payload, QCryptographicHash::Sha256) + payload;
}

inline bool hasPdfToText() { return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(); }

// The text of each page of a PDF, as pdftotext lays it out.
inline QStringList pdfPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so two pages split into three pieces, the last
    // one empty. No output at all becomes an empty list here.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

class TestTable : public qx::IReportData {
public:
    TestTable(QString name, QStringList fields) : name_(std::move(name)), fields_(std::move(fields)) {}

    void add(std::vector<qx::Variant> row) { rows_.push_back(std::move(row)); }
    // Rows whose `field` equals the master's current `masterField`.
    void linkTo(TestTable* master, QString masterField, QString field)
    {
        // The master is not owned and must outlive this table, which reads it on every access.
        master_ = master;
        masterField_ = std::move(masterField);
        linkField_ = std::move(field);
    }

    QString name() const override { return name_; }
    bool active() const override { return active_; }
    void open() override { active_ = true; }
    void first() override
    {
        ++firstCalls;
        pos_ = 0;
        eof_ = visible().empty();
    }
    void next() override
    {
        // With three visible rows the calls go 0, 1, 2; the next one leaves the position at 2 and
        // only raises the end flag, so the last row stays readable at the end.
        const int n = int(visible().size());
        if (pos_ + 1 < n) ++pos_;
        else eof_ = true;
    }
    void prior()
    {
        eof_ = false;
        if (pos_ > 0) --pos_;
    }
    bool eof() const override { return eof_; }
    int recordCount() const override { return int(visible().size()); }
    bool hasField(const QString& f) const override { return col(f) >= 0; }
    qx::Variant fieldValue(const QString& f) const override
    {
        const auto v = visible();
        const int c = col(f);
        if (c < 0 || v.empty()) return {};
        // The visible set may have shrunk since the cursor last moved: position 2 in a set of one
        // row reads row 0 of that set instead of running past it.
        return rows_[v[std::min(pos_, int(v.size()) - 1)]][c];
    }
    QString fieldText(const QString& f) const override { return fieldValue(f).toString(); }
    QByteArray bookmark() const override
    {
        const auto v = visible();
        // The index in rows_ is stored, not the visible position: with rows 1 and 4 visible and
        // the cursor on the second, the bookmark is "4".
        return v.empty() ? QByteArray() : QByteArray::number(v[std::min(pos_, int(v.size()) - 1)]);
    }
    void gotoBookmark(const QByteArray& b) override
    {
        const auto v = visible();
        // A bookmarked row that is not visible now is not found, and the cursor stays where it
        // was.
        for (int i = 0; i < int(v.size()); ++i)
            if (v[i] == b.toInt()) {
                pos_ = i;
                eof_ = false;
            }
    }

    void moveTo(int visibleIndex)
    {
        pos_ = visibleIndex;
        eof_ = false;
    }
    int position() const { return pos_; }
    bool active_ = true;
    // Lets a test count how often the table was rewound.
    int firstCalls = 0;

private:
    int col(const QString& f) const
    {
        for (int i = 0; i < fields_.size(); ++i)
            if (fields_[i].compare(f, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }
    std::vector<int> visible() const
    {
        std::vector<int> out;
        // The key comes through the master's own fieldValue, so a master that is itself linked is
        // filtered first and chains of tables work.
        const qx::Variant key = master_ ? master_->fieldValue(masterField_) : qx::Variant();
        for (int i = 0; i < int(rows_.size()); ++i)
            if (!master_ || rows_[i][col(linkField_)] == key) out.push_back(i);
        return out;
    }

    QString name_;
    QStringList fields_;
    std::vector<std::vector<qx::Variant>> rows_;
    int pos_ = 0;
    bool eof_ = false;
    TestTable* master_ = nullptr;
    QString masterField_, linkField_;
};

}  // namespace qxtest
