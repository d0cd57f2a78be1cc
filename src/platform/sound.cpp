// The completion signal: a short alert, then the rising tune 440, 550, 660 Hz (150 ms each) and
// 880 Hz (500 ms), played on the sound system's default output when it opens. Without a sound
// system (or without a device) nothing happens; the call never waits much longer than the tune.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

#include "platform/sound.h"

#if defined(TAVELON_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

namespace tavelon {

#if defined(TAVELON_HAVE_ALSA)
namespace {

constexpr unsigned kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// A sine tone with 5 ms ramps at both ends, so that the steps between tones do not click.
void appendTone(std::vector<int16_t>& pcm, double hz, int ms, double level) {
  const int n = static_cast<int>(kRate * ms / 1000);
  const int ramp = static_cast<int>(kRate * 5 / 1000);
  for (int i = 0; i < n; ++i) {
    double g = 1.0;
    if (i < ramp) g = static_cast<double>(i) / ramp;
    if (n - 1 - i < ramp) g = std::min(g, static_cast<double>(n - 1 - i) / ramp);
    pcm.push_back(static_cast<int16_t>(32767.0 * level * g * std::sin(2 * kPi * hz * i / kRate)));
  }
}

// The alert that stands for the system's exclamation sound: two bright partials dying away.
void appendAlert(std::vector<int16_t>& pcm) {
  const int n = kRate * 250 / 1000;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double env = std::exp(-t * 18.0) * std::min(1.0, i / (kRate * 0.003));
    const double v = 0.6 * std::sin(2 * kPi * 1046.5 * t) + 0.4 * std::sin(2 * kPi * 1568.0 * t);
    pcm.push_back(static_cast<int16_t>(32767.0 * 0.45 * env * v));
  }
  pcm.insert(pcm.end(), kRate * 60 / 1000, 0);  // a short pause before the tune
}

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void play(const std::vector<int16_t>& pcm) {
  snd_lib_error_set_handler(quietAlsa);  // no device is not worth a message on stderr
  snd_pcm_t* h = nullptr;
  // Non-blocking open: a busy or missing device returns at once instead of waiting.
  if (snd_pcm_open(&h, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
  if (snd_pcm_set_params(h, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                         100000) < 0) {
    snd_pcm_close(h);
    return;
  }
  using clock = std::chrono::steady_clock;
  const auto length = std::chrono::milliseconds(1000 * pcm.size() / kRate);
  const auto deadline = clock::now() + length + std::chrono::seconds(1);
  const auto frames = static_cast<snd_pcm_uframes_t>(pcm.size());
  snd_pcm_uframes_t done = 0;
  while (done < frames && clock::now() < deadline) {
    const snd_pcm_sframes_t r = snd_pcm_writei(h, pcm.data() + done, frames - done);
    if (r == -EAGAIN) {
      snd_pcm_wait(h, 50);
    } else if (r < 0) {
      if (snd_pcm_recover(h, static_cast<int>(r), 1) < 0) break;
    } else {
      done += static_cast<snd_pcm_uframes_t>(r);
    }
  }
  if (snd_pcm_state(h) == SND_PCM_STATE_PREPARED) snd_pcm_start(h);
  // Let what is buffered play out, but never past the deadline.
  while (clock::now() < deadline) {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_state(h) != SND_PCM_STATE_RUNNING || snd_pcm_delay(h, &delay) < 0 || delay <= 0)
      break;
    snd_pcm_wait(h, 20);
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  snd_pcm_drop(h);
  snd_pcm_close(h);
}

}  // namespace

void beeptune() {
  std::vector<int16_t> pcm;
  pcm.reserve(kRate * 2);
  appendAlert(pcm);
  appendTone(pcm, 440, 150, 0.5);
  appendTone(pcm, 550, 150, 0.5);
  appendTone(pcm, 660, 150, 0.5);
  appendTone(pcm, 880, 500, 0.5);
  play(pcm);
}

#else

void beeptune() {}  // built without a sound system

#endif

}  // namespace tavelon
