#pragma once
// The firmware update procedure of the gateway search screen, without its widgets: the checks of
// the chosen file and the command sequence init, erase, upload, read-back verification, exit.
#include "kest/kest_udp_ext.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class KestFwUpdate {
public:
    KestFwUpdate() = delete;

    // The largest image the gateway takes.
    static constexpr qint64 kMaxImageSize = 102400;

    // Translation keys of the file check failures, one per reason.
    static inline const QString kWrongExtensionKey = QStringLiteral("The_extension_of_the_file_should_be_\"bin\"!");
    static inline const QString kEmptyKey = QStringLiteral("The_firmware_file_is_empty!");
    static inline const QString kTooLargeKey = QStringLiteral("The_firmware_file_is_too_large!");

    // Checks a chosen file by its full path and size. Returns the translation key of the reason
    // it is refused, or none when it may be uploaded: the text after the last "." must be "bin"
    // in any case, and the image neither empty nor larger than the gateway takes. Random bytes
    // cannot be told from an image here; the read-back verification is the guard against them.
    static std::optional<QString> checkFirmwareFile(const QString &path, qint64 size);
    // The size checks alone, for an image already read.
    static std::optional<QString> checkImageSize(qint64 size);

    // What the overlay shows: a fixed phase text ("Initializing", "Erasing", "Uploading",
    // "Uploading - 25 %", "Verifying", "Exiting") and, while uploading, the percentage sent
    // (none otherwise).
    using StatusCallback = std::function<void(const QString &message, std::optional<int> progress)>;

    // Runs init, erase, upload, verification and exit against the gateway at ip. An empty or too
    // large image is refused (KestError with the reason's key) before anything is sent: the erase
    // would leave the gateway without firmware. On any later failure
    // the exit command is sent (and awaited) and the failure text is logged; then the failure is
    // raised again with that text ("Verify Error!" when a part read back differs).
    // Once *cancelled is true (checked before the erase and after each part) the update ends
    // there, with the exit command, and fails with kCancelledText.
    static QCoro::Task<> updateFirmware(KestUdpExt &udp, QString ip, ByteList image, StatusCallback onStatus = {},
                                        std::shared_ptr<const bool> cancelled = {});
    static inline const QString kCancelledText = QStringLiteral("Firmware update cancelled");
};
