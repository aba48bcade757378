/*
 * Vets a firmware image and drives its transfer as one coroutine. The file check ends in the size
 * check, which the update repeats because it receives bytes, not a path. The command sequence runs
 * in one try block, so a failed command, a mismatch and a cancellation all take the same way out:
 * exit command, log, rethrow.
 */
#include "kest/kest_fw_update.h"

#include <memory>

std::optional<QString> KestFwUpdate::checkFirmwareFile(const QString &path, qint64 size) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // "fw.v2.BIN" gives "BIN" and passes; a path without a dot gives an empty extension and is
    // refused.
    const QString extension = dot < 0 ? QString() : path.mid(dot + 1);
    if (extension.compare(QLatin1String("bin"), Qt::CaseInsensitive) != 0)
        return kWrongExtensionKey;
    return checkImageSize(size);
}

std::optional<QString> KestFwUpdate::checkImageSize(qint64 size) {
    if (size <= 0)
        return kEmptyKey;
    if (size > kMaxImageSize)
        return kTooLargeKey;
    return std::nullopt;
}

QCoro::Task<> KestFwUpdate::updateFirmware(KestUdpExt &udp, QString ip, ByteList image, StatusCallback onStatus,
                                           std::shared_ptr<const bool> cancelled) {
    if (const auto refused = checkImageSize(image.size()))
        throw KestError(*refused);
    const auto status = [onStatus](const QString &message, std::optional<int> progress = std::nullopt) {
        if (onStatus)
            onStatus(message, progress);
    };
    const auto checkCancelled = [cancelled] {
        if (cancelled && *cancelled)
            throw KestError(kCancelledText);
    };
    QString failure;
    try {
        status(QStringLiteral("Initializing"));
        co_await udp.fwUpdateInit(ip);
        co_await Kest::sleep(1000);
        checkCancelled();

        status(QStringLiteral("Erasing"));
        co_await udp.fwErase(ip);
        co_await Kest::sleep(1000);

        status(QStringLiteral("Uploading"));
        auto lastProgress = std::make_shared<int>(0);
        Kest::log(Kest::byteListToHexString(image.mid(0, 1024)));
        std::function<void(int)> onProgress = [status, lastProgress, checkCancelled](int p) {
            // Repeated percentages are dropped: 25, 25, 26 reports 25 and 26. 100 is reported even
            // when repeated.
            if (p > *lastProgress || p == 100)
                status(QStringLiteral("Uploading - %1 %").arg(p), p);
            *lastProgress = p;
            checkCancelled();
        };
        co_await udp.fwUpload(image, static_cast<int>(image.size()), ip, std::move(onProgress));

        status(QStringLiteral("Verifying"));
        for (qsizetype offset = 0; offset < image.size(); offset += KestUdpExt::kFwPartSize) {
            // mid() clips the last part, so only bytes that belong to the image are read back and
            // compared.
            const ByteList expected = image.mid(offset, KestUdpExt::kFwPartSize);
            const ByteList actual =
                co_await udp.fwReadFwPartFromGw(static_cast<int>(expected.size()), ip, static_cast<int>(offset));
            if (actual != expected)
                throw KestError(QStringLiteral("Verify Error!"));
        }

        status(QStringLiteral("Exiting"));
        // If this throws, the handler below catches it and the exit command is sent a second time.
        co_await udp.fwUploadExit(ip);
        co_return;
    } catch (const std::exception &e) {
        // C++ allows no co_await inside a handler, so the text is carried out and the exit command
        // awaited below.
        failure = QString::fromUtf8(e.what());
    }
    // A failed update is always closed, so the gateway leaves its update mode.
    try {
        co_await udp.fwUploadExit(ip);
    } catch (const std::exception &e) {
        // Only logged, so that the caller gets the first failure and not this one.
        Kest::log(QString::fromUtf8(e.what()));
    }
    Kest::log(failure);
    throw KestError(failure);
}
