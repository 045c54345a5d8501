/*
 * Synthesises two notes of 0.18 s each, one after the other, as 16-bit mono samples at 22050 Hz,
 * then wraps them in a RIFF/WAVE header whose sizes come from the sample bytes.
 */
#include "ui/resources/success_chime.h"

#include <cmath>
#include <numbers>

#include "ui/resources/resource_files.h"

namespace updater::ui {

namespace {
constexpr std::uint32_t kSampleRate = 22050;
}  // namespace

std::vector<std::uint8_t> SuccessChimeWav() {
    std::vector<std::uint8_t> samples;
    for (double frequency : {880.0, 1318.5}) {
        // 22050 * 18 / 100 = 3969 samples, 0.18 s; t starts from 0 again for the second note.
        const int count = static_cast<int>(kSampleRate * 18 / 100);
        for (int i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            const double fade = 1.0 - static_cast<double>(i) / count;
            const double value = 0.4 * fade * std::sin(2 * std::numbers::pi * frequency * t);
            // Casting through int16_t keeps the two's-complement bits of negative samples; the
            // peak is about 0.4 * 32767 = 13107.
            PutLe(samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32767)), 2);
        }
    }
    std::vector<std::uint8_t> wav;
    PutText(wav, "RIFF");
    PutLe(wav, static_cast<std::uint32_t>(36 + samples.size()), 4);
    PutText(wav, "WAVEfmt ");
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2);  // PCM
    PutLe(wav, 1, 2);  // mono
    PutLe(wav, kSampleRate, 4);
    PutLe(wav, kSampleRate * 2, 4);
    PutLe(wav, 2, 2);
    PutLe(wav, 16, 2);
    PutText(wav, "data");
    PutLe(wav, static_cast<std::uint32_t>(samples.size()), 4);
    wav.insert(wav.end(), samples.begin(), samples.end());
    return wav;
}

}  // namespace updater::ui
