#pragma once
// The handover report as a printable PDF: a title block and one table per DALI line. Needs a
// QGuiApplication for its fonts; the offscreen platform will do.
#include "core/dali_gear_labels.h"
#include "core/dali_line_report.h"

#include <optional>

class DaliReportPdf {
public:
    DaliReportPdf() = delete;

    // The document's bytes; throws KestError when it could not be made.
    static QByteArray bytes(const DaliGwReport &report);
    // Replaces the file whole; throws KestError with the reason when it cannot be written.
    static void write(const DaliGwReport &report, const QString &path);

    // Reads the report and writes both files (either path may be empty): what the gateway menu's
    // report row does. The gear carry their labels when labels are given.
    static QCoro::Task<DaliGwReport> readAndWrite(KestUdpDali &udp, DaliGwInfo gw, QList<int> ports, QString csvPath,
                                                  QString pdfPath, DaliGwReport::Progress onProgress = {},
                                                  std::optional<DaliGearLabels> labels = std::nullopt);
};
