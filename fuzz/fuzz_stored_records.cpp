// The stored records: a gateway record (the gateway list in the preferences) and a control gear
// record, read from any text.
// Oracles: a text holding a NUL byte is refused; an accepted record re-encodes to a text that
// reads back the same record and encodes to itself again.
#include "fuzz_target.h"

#include "kest/control_gear.h"
#include "kest/dali_gw_info.h"
#include "kest/kest.h"

#include <string>

namespace {

template <typename Record>
void roundTrip(const std::string &text, const QByteArray &input, const char *what) {
    Record record;
    try {
        record = Record::fromJson(text);
    } catch (const KestError &) {
        return;
    }
    if (text.find('\0') != std::string::npos)
        zelfuzz::fuzzFail(QStringLiteral("a %1 text holding a NUL byte was accepted").arg(QLatin1String(what)), input);
    const std::string encoded = record.toJson();
    Record back;
    try {
        back = Record::fromJson(encoded);
    } catch (const KestError &e) {
        zelfuzz::fuzzFail(QStringLiteral("the re-encoded %1 is refused: %2").arg(QLatin1String(what), e.message()), input);
    }
    if (!(back == record))
        zelfuzz::fuzzFail(QStringLiteral("the re-encoded %1 reads differently").arg(QLatin1String(what)), input);
    if (back.toJson() != encoded)
        zelfuzz::fuzzFail(QStringLiteral("the %1 does not encode to itself").arg(QLatin1String(what)), input);
}

} // namespace

ZEL_FUZZ_TARGET(stored_records) {
    const std::string text = input.toStdString();
    roundTrip<DaliGwInfo>(text, input, "gateway record");
    roundTrip<ControlGear>(text, input, "control gear record");
}
