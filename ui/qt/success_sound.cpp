/*
 * At construction, writes the chime's WAV bytes into a temporary file and points the sound effect
 * at that file. If the file cannot be opened, the effect gets no source.
 */
#include "ui/qt/success_sound.h"

#include <QDir>
#include <QUrl>
#include <cstdint>
#include <vector>

#include "ui/resources/success_chime.h"

namespace updater::ui::qt {

SuccessSound::SuccessSound()
    : file_(QDir::tempPath() + QStringLiteral("/update-success-XXXXXX.wav")) {
    if (file_.open()) {
        const std::vector<std::uint8_t> wav = SuccessChimeWav();
        file_.write(reinterpret_cast<const char*>(wav.data()), static_cast<qint64>(wav.size()));
        file_.flush();
        effect_.setSource(QUrl::fromLocalFile(file_.fileName()));
    }
}

void SuccessSound::Play() {
    effect_.play();
}

}  // namespace updater::ui::qt
