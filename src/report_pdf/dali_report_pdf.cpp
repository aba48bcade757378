/*
 * Renders a gateway report to PDF in memory, by way of its HTML, and saves it to disk. The
 * coroutine reads the report over UDP first, then passes it to the same rendering path.
 */
#include "report_pdf/dali_report_pdf.h"

#include "kest/kest.h"

#include <QBuffer>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

QByteArray DaliReportPdf::bytes(const DaliGwReport &report) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the writer, which points at the buffer, before the buffer is
        // closed and read.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        writer.setTitle(QStringLiteral("DALI handover report: ") + report.gw.name);
        writer.setCreator(QStringLiteral("ZEL-2-DALI"));
        QTextDocument doc;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(8);
        doc.setDefaultFont(font);
        doc.setHtml(report.toHtml());
        doc.print(&writer);
    }
    buffer.close();
    if (buffer.data().isEmpty())
        throw KestError(QStringLiteral("the PDF could not be made"));
    return buffer.data();
}

void DaliReportPdf::write(const DaliGwReport &report, const QString &path) {
    QByteArray pdf;
    try {
        pdf = bytes(report);
    } catch (const KestError &e) {
        // bytes() knows no path, so it is added here: "Cannot write a.pdf: the PDF could not be
        // made".
        throw KestError(QStringLiteral("Cannot write %1: %2").arg(path, e.message()));
    }
    DaliGwReport::saveWhole(path, pdf);
}

// The by-value parameters live in the coroutine across its suspension; udp is a reference and must
// outlive the task.
QCoro::Task<DaliGwReport> DaliReportPdf::readAndWrite(KestUdpDali &udp, DaliGwInfo gw, QList<int> ports,
                                                      QString csvPath, QString pdfPath,
                                                      DaliGwReport::Progress onProgress,
                                                      std::optional<DaliGearLabels> labels) {
    DaliGwReport report = co_await DaliGwReport::read(udp, std::move(gw), std::move(ports), std::move(onProgress));
    // Labels go in before either file is written, so both carry them.
    if (labels)
        report.applyLabels(*labels);
    if (!csvPath.isEmpty())
        report.writeCsv(csvPath);
    // A throw here leaves the CSV written and returns no report.
    if (!pdfPath.isEmpty())
        write(report, pdfPath);
    co_return report;
}
