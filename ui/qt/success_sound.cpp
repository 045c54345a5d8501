#include "ui/qt/success_sound.h"

#include <QByteArray>
#include <QDir>
#include <QUrl>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace updater::ui::qt {

namespace {

constexpr int kSampleRate = 22050;

void PutLe(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Two notes, a fifth apart, 16-bit mono, fading out.
QByteArray ChimeWav() {
    QByteArray samples;
    for (double frequency : {880.0, 1318.5}) {
        const int count = kSampleRate * 18 / 100;
        for (int i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            const double fade = 1.0 - static_cast<double>(i) / count;
            const double value = 0.4 * fade * std::sin(2 * std::numbers::pi * frequency * t);
            PutLe(samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32767)), 2);
        }
    }
    QByteArray wav("RIFF");
    PutLe(wav, static_cast<std::uint32_t>(36 + samples.size()), 4);
    wav.append("WAVEfmt ");
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2);  // PCM
    PutLe(wav, 1, 2);  // mono
    PutLe(wav, kSampleRate, 4);
    PutLe(wav, kSampleRate * 2, 4);
    PutLe(wav, 2, 2);
    PutLe(wav, 16, 2);
    wav.append("data");
    PutLe(wav, static_cast<std::uint32_t>(samples.size()), 4);
    wav.append(samples);
    return wav;
}

}  // namespace

SuccessSound::SuccessSound()
    : file_(QDir::tempPath() + QStringLiteral("/update-success-XXXXXX.wav")) {
    if (file_.open()) {
        file_.write(ChimeWav());
        file_.flush();
        effect_.setSource(QUrl::fromLocalFile(file_.fileName()));
    }
}

void SuccessSound::Play() {
    effect_.play();
}

}  // namespace updater::ui::qt
