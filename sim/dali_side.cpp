#include "sim/dali_side.h"

#include <QCommandLineParser>

// Placeholder: no gear yet; the DALI lines replace this.
namespace gwsim {
struct DaliSide::Impl {};
DaliSide::DaliSide() : d(std::make_unique<Impl>()) {}
DaliSide::DaliSide(const Options &) : d(std::make_unique<Impl>()) {}
DaliSide::~DaliSide() = default;
QList<QByteArray> DaliSide::handle(const QByteArray &, qint64) { return {}; }
void DaliSide::addOptions(QCommandLineParser &) {}
bool DaliSide::optionsFrom(const QCommandLineParser &, Options &, QString &) { return true; }
DaliSide::Options DaliSide::defaultOptions() { return {}; }
} // namespace gwsim
