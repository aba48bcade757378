#pragma once
// The firmware update procedure of the gateway search screen, without its widgets: the checks of
// the chosen file and the command sequence init, erase, upload, read-back verification, exit.
#include "kest/kest_udp_ext.h"

#include <QString>
#include <functional>
#include <optional>

class KestFwUpdate {
public:
    KestFwUpdate() = delete;

    // The largest image the gateway takes.
    static constexpr qint64 kMaxImageSize = 102400;

    // Translation keys of the two file check failures.
    static inline const QString kWrongExtensionKey = QStringLiteral("The_extension_of_the_file_should_be_\"bin\"!");
    static inline const QString kWrongFormatKey = QStringLiteral("The_format_of_the_file_is_incorrect!");

    // Checks a chosen file by its full path and size. Returns the translation key of the reason
    // it is refused, or none when it may be uploaded. The extension check is case-sensitive: the
    // text after the last "." must be exactly "bin".
    static std::optional<QString> checkFirmwareFile(const QString &path, qint64 size);

    // What the overlay shows: a fixed phase text ("Initializing", "Erasing", "Uploading",
    // "Uploading - 25 %", "Verifying", "Exiting") and, while uploading, the percentage sent
    // (none otherwise).
    using StatusCallback = std::function<void(const QString &message, std::optional<int> progress)>;

    // Runs init, erase, upload, verification and exit against the gateway at ip. On any failure
    // the exit command is sent (and awaited) and the failure text is logged; then the failure is
    // raised again with that text ("Verify Error!" when a part read back differs).
    static QCoro::Task<> updateFirmware(KestUdpExt &udp, QString ip, ByteList image, StatusCallback onStatus = {});
};
