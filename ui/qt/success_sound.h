#pragma once

#include <QSoundEffect>
#include <QTemporaryFile>

namespace updater::ui::qt {

// The sound of a successful update: a short rising chime, written as a WAV file when the
// program starts. Without an audio device it stays silent.
class SuccessSound {
  public:
    SuccessSound();
    void Play();

  private:
    QTemporaryFile file_;
    QSoundEffect effect_;
};

}  // namespace updater::ui::qt
