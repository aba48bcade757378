#pragma once
// UUID texts (lower-case, 8-4-4-4-12 hex digits, no braces).
#include <QString>

namespace KestUuid {
// Time-based (version 1): 100-ns ticks since 1582-10-15, a clock sequence and a random node id
// with the multicast bit set, so it can never clash with a real network card's address.
// Strictly increasing timestamps within the process keep it unique when called many times per tick.
QString v1();
// The same, with the clock reading given (100-ns ticks since 1582-10-15): lets a test stand still
// or go back in time.
QString v1AtTicks(quint64 gregorianTicks);
// Random (version 4).
QString v4();
} // namespace KestUuid
