#pragma once
// Fade time and fade rate of one gear, the two halves of its QUERY FADE TIME/FADE RATE answer.

struct DaliFade {
    int fadeTime = 0;  // 0..15
    int fadeRate = 0;  // 0..15

    // The answer byte: fade time in the high nibble, fade rate in the low one.
    static DaliFade fromAnswer(int value) { return DaliFade{(value >> 4) & 15, value & 15}; }
    bool operator==(const DaliFade &other) const = default;
};
